// The speaker's life cycle as plain decisions on a clock the test gives: when an output is looked
// for again, how the stream starts on the one found, what is said and that it is said once, and
// how much buffer is asked for after running dry.
#include "host/audio/life_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cgapiano::out {
namespace {

constexpr pc::Nanos S = 1'000'000'000;
using Say = LifeCycle::Say;
using Start = LifeCycle::Start;

// One event and what the life cycle must make of it.
struct Event {
  enum Kind { FOUND, ABSENT, REFUSED, LOST } kind;
  pc::Nanos at;
  Say say;
  bool look;              // looks again
  pc::Nanos look_at = 0;  // when
};

struct Story {
  std::string name;
  std::vector<Event> events;
};

class LifeCycleStory : public testing::TestWithParam<Story> {};

TEST_P(LifeCycleStory, SaysEachThingOnceAndLooksAgainWhenDue) {
  LifeCycle life;
  int step = 0;
  for (const Event& e : GetParam().events) {
    SCOPED_TRACE("event " + std::to_string(step++));
    LifeCycle::Next next;
    switch (e.kind) {
      case Event::FOUND:
        next = life.looked(Opened::OK, e.at);
        break;
      case Event::ABSENT:
        next = life.looked(Opened::ABSENT, e.at);
        break;
      case Event::REFUSED:
        next = life.looked(Opened::REFUSED, e.at);
        break;
      case Event::LOST:
        next = life.lost(e.at);
        break;
    }
    EXPECT_EQ(next.say, e.say);
    EXPECT_EQ(next.look, e.look);
    if (e.look) {
      EXPECT_EQ(next.at, e.look_at);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stories, LifeCycleStory,
                         testing::Values(
                             // Nothing answered at the start: said once, and nothing is waited for.
                             Story{"nothing_at_the_start",
                                   {{Event::ABSENT, 0, Say::SILENT, false}}},
                             // A server that answered without a sink: said once, looked for every
                             // two seconds until it can play, also while it is gone for a while.
                             Story{"server_without_a_sink",
                                   {{Event::REFUSED, 0, Say::SILENT, true, 2 * S},
                                    {Event::REFUSED, 2 * S, Say::NOTHING, true, 4 * S},
                                    {Event::ABSENT, 4 * S, Say::NOTHING, true, 6 * S},
                                    {Event::FOUND, 6 * S, Say::NOTHING, false}}},
                             // A device gone away: said once, looked for at once, then every two
                             // seconds; failed looks after it are no news, nor is a second loss.
                             Story{"lost_and_found_again",
                                   {{Event::FOUND, 0, Say::NOTHING, false},
                                    {Event::LOST, 10 * S, Say::WENT_AWAY, true, 10 * S},
                                    {Event::ABSENT, 10 * S, Say::NOTHING, true, 12 * S},
                                    {Event::REFUSED, 12 * S, Say::NOTHING, true, 14 * S},
                                    {Event::FOUND, 14 * S, Say::NOTHING, false},
                                    {Event::LOST, 30 * S, Say::NOTHING, true, 30 * S},
                                    {Event::ABSENT, 30 * S, Say::NOTHING, true, 32 * S}}},
                             // Silent at the start and then lost: each said once, in its own words.
                             Story{"silent_then_found_then_lost",
                                   {{Event::REFUSED, 0, Say::SILENT, true, 2 * S},
                                    {Event::FOUND, 2 * S, Say::NOTHING, false},
                                    {Event::LOST, 5 * S, Say::WENT_AWAY, true, 5 * S},
                                    {Event::REFUSED, 5 * S, Say::NOTHING, true, 7 * S}}}),
                         [](const testing::TestParamInfo<Story>& info) { return info.param.name; });

TEST(LifeCycle, OnlyTheFirstLookWaitsForWhatWasPlayedMeanwhile) {
  LifeCycle life;
  LifeCycle::Look look = life.look(0);
  EXPECT_EQ(look.how, Start::FIRST);
  EXPECT_EQ(look.since, 0u);
  // A later look is while the machine plays on: what was made before it is let go, and what is
  // made while it opens shifts to the first sample the device plays.
  life.looked(Opened::REFUSED, 0);
  look = life.look(2 * S);
  EXPECT_EQ(look.how, Start::AGAIN);
  EXPECT_EQ(look.since, 2 * S);
  life.looked(Opened::OK, 2 * S);
  life.lost(7 * S);
  look = life.look(7 * S);
  EXPECT_EQ(look.how, Start::AGAIN);
  EXPECT_EQ(look.since, 7 * S);
}

TEST(LifeCycle, AFoundDeviceLostIsLookedForAgainFromWhereItWent) {
  LifeCycle life;
  life.looked(Opened::OK, 0);
  const LifeCycle::Next next = life.lost(3 * S);
  EXPECT_EQ(life.look(next.at).how, Start::AGAIN);
  EXPECT_EQ(life.look(next.at).since, 3 * S);
}

struct Growth {
  const char* name;
  int size, in_place, reopened;
};

TEST(LifeCycle, RunningDryAsksForMoreUpToTheMost) {
  const Growth rows[] = {
      {"small", 256, 384, 512},
      {"odd", 301, 451, 602},
      {"near_the_most", 3000, MAX_FRAMES, MAX_FRAMES},
      {"at_the_most", MAX_FRAMES, 0, 0},
      {"beyond_the_most", 2 * MAX_FRAMES, 0, 0},
      {"one_frame_still_grows", 1, 2, 2},
      {"nothing_known", 0, 0, 0},
      {"nonsense", -5, 0, 0},
  };
  for (const Growth& g : rows) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(grown_in_place(g.size), g.in_place);
    EXPECT_EQ(grown_by_reopening(g.size), g.reopened);
  }
}

}  // namespace
}  // namespace cgapiano::out
