// The press queue of the desktop and browser hosts: a press goes in alone and what follows it
// waits for the program to read the buttons, so no click is lost between two polls.
#include "host/input/press_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/main_loop.h"
#include "pc/host.h"
#include "pc/timer.h"

namespace cgapiano {
namespace {

using Kind = HostInput::Kind;

std::string name(const HostInput& e) {
  switch (e.kind) {
    case Kind::Position:
      return "at " + std::to_string(e.a) + "," + std::to_string(e.b);
    case Kind::Button:
      return (e.b ? "down " : "up ") + std::to_string(e.a);
    case Kind::Key:
      return "key " + std::to_string(e.a);
    case Kind::ReleaseAll:
      return "release all";
  }
  return "?";
}

// Delivers what may go in now and names it.
std::vector<std::string> take(PressQueue& q) {
  std::vector<std::string> got;
  q.deliver([&](const HostInput& e) { got.push_back(name(e)); });
  return got;
}

using Names = std::vector<std::string>;

TEST(PressQueue, AClickBetweenTwoReadsGoesInAsAPressThenItsRelease) {
  PressQueue q;
  q.push({Kind::Position, 20, 30});
  q.push({Kind::Button, 1, 1});
  q.push({Kind::Button, 1, 0});
  q.push({Kind::Key, 'q', 0});
  EXPECT_EQ(take(q), (Names{"at 20,30", "down 1"}));
  // However often the host delivers, the release waits for the program's read.
  EXPECT_FALSE(q.ready());
  EXPECT_EQ(take(q), Names{});
  q.buttons_read();
  EXPECT_EQ(take(q), (Names{"up 1", "key 113"}));
  EXPECT_TRUE(q.empty());
}

TEST(PressQueue, EachOfTwoQuickClicksIsSeenByARead) {
  PressQueue q;
  for (int i = 0; i < 2; ++i) {
    q.push({Kind::Button, 2, 1});
    q.push({Kind::Button, 2, 0});
  }
  EXPECT_EQ(take(q), Names{"down 2"});
  q.buttons_read();
  EXPECT_EQ(take(q), (Names{"up 2", "down 2"}));
  q.buttons_read();
  EXPECT_EQ(take(q), Names{"up 2"});
}

TEST(PressQueue, AReadBeforeThePressWentInDoesNotReleaseIt) {
  PressQueue q;
  q.buttons_read();
  q.push({Kind::Button, 1, 1});
  q.push({Kind::Button, 1, 0});
  EXPECT_EQ(take(q), Names{"down 1"});
  EXPECT_EQ(take(q), Names{});
}

TEST(PressQueue, OnlyTheLatestOfSeveralMovesGoesIn) {
  PressQueue q;
  q.push({Kind::Position, 1, 1});
  q.push({Kind::Position, 2, 2});
  q.push({Kind::Key, 'a', 0});
  q.push({Kind::Position, 3, 3});
  q.push({Kind::Position, 4, 4});
  EXPECT_EQ(take(q), (Names{"at 2,2", "key 97", "at 4,4"}));
}

TEST(PressQueue, AFullQueueLetsEveryButtonGoRatherThanLoseARelease) {
  PressQueue q;
  q.push({Kind::Button, 1, 1});
  EXPECT_EQ(take(q), Names{"down 1"});
  // The program does not read while the inputs pile up.
  bool room = true;
  for (std::size_t i = 0; i < PressQueue::MOST + 10; ++i)
    room = q.push({Kind::Key, 'x', 0}) && room;
  EXPECT_FALSE(room);
  q.push({Kind::Button, 1, 0});
  EXPECT_EQ(take(q), Names{});
  q.buttons_read();
  // A release of every button first, then what came after the queue filled, its release last.
  const Names after = take(q);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), "release all");
  EXPECT_EQ(after.back(), "up 1");
  EXPECT_LE(after.size(), PressQueue::MOST);
}

TEST(PressQueue, APressBeyondTheBoundAtTheNewestsPlaceIsHeldUntilItsOwnRelease) {
  PressQueue q;
  q.push({Kind::Position, 100, 50});
  for (int i = 0; i < PressQueue::MOST_WAITING_PRESSES; ++i) {
    q.push({Kind::Button, 1, 1});
    q.push({Kind::Position, 100, 50});  // hosts give the place again with each button
    q.push({Kind::Button, 1, 0});
  }
  ASSERT_EQ(q.presses_waiting(), PressQueue::MOST_WAITING_PRESSES);
  q.push({Kind::Position, 100, 50});
  q.push({Kind::Button, 1, 1});
  EXPECT_EQ(q.presses_waiting(), PressQueue::MOST_WAITING_PRESSES);
  q.push({Kind::Button, 1, 0});
  Names got;
  for (int read = 0; read < 2 * PressQueue::MOST_WAITING_PRESSES && !q.empty(); ++read) {
    for (const std::string& n : take(q)) got.push_back(n);
    q.buttons_read();
  }
  // Four presses, each seen down, and the last one's release ends the last of them.
  EXPECT_EQ(got, (Names{"at 100,50", "down 1", "up 1", "down 1", "up 1", "down 1", "up 1", "down 1",
                        "up 1"}));
}

// A program that reads the buttons as the piano's main loop does: once a pass, and a click note
// of two ticks after each read that found a button down, during which it reads nothing. The host
// delivers every 0.1 ms of the injected clock.
constexpr pc::Nanos MS = 1000000;
constexpr pc::Nanos NOTE = static_cast<pc::Nanos>(CLICK_NOTE_TICKS * pc::TICK_SECONDS * 1e9);

struct Timed {
  pc::Nanos at;
  HostInput input;
};
struct Heard {
  std::vector<std::pair<pc::Nanos, int>> notes;  // when each note began, at which x
  int most_waiting = 0;
};

Heard play(const std::vector<Timed>& inputs, pc::Nanos until) {
  PressQueue q;
  int x = -1;
  bool down = false;
  const auto machine = [&](const HostInput& e) {
    if (e.kind == Kind::Position) x = e.a;
    if (e.kind == Kind::Button) down = e.b != 0;
    if (e.kind == Kind::ReleaseAll) down = false;
  };
  Heard heard;
  std::size_t next = 0;
  pc::Nanos sounding_until = 0;
  for (pc::Nanos t = 0; t <= until; t += MS / 10) {
    while (next < inputs.size() && inputs[next].at <= t) q.push(inputs[next++].input);
    q.deliver(machine);
    heard.most_waiting = std::max(heard.most_waiting, q.presses_waiting());
    if (t < sounding_until) continue;
    q.buttons_read();
    if (!down) continue;
    heard.notes.emplace_back(t, x);
    sounding_until = t + NOTE;
  }
  return heard;
}

// `count` clicks from `from`, one every `period`, each held `hold`, at x units given by `place`.
void clicks(std::vector<Timed>& out, pc::Nanos from, int count, pc::Nanos period, pc::Nanos hold,
            const std::function<int(int)>& place) {
  for (int i = 0; i < count; ++i) {
    const pc::Nanos at = from + static_cast<pc::Nanos>(i) * period;
    out.push_back({at, {Kind::Position, place(i), 100}});
    out.push_back({at, {Kind::Button, 1, 1}});
    out.push_back({at + hold, {Kind::Position, place(i), 100}});
    out.push_back({at + hold, {Kind::Button, 1, 0}});
  }
}

TEST(PressQueueBacklog, ABurstSoundsNoLongerThanHalfASecondPastItsEnd) {
  const struct {
    const char* name;
    int count;
    pc::Nanos period;
    std::function<int(int)> place;
  } cases[] = {
      {"a thousand clicks a second on one key", 1000, MS, [](int) { return 200; }},
      {"a hundred in 0.2 s on one key", 100, 2 * MS, [](int) { return 200; }},
      {"a thousand a second, the mouse shaking a pixel", 1000, MS,
       [](int i) { return 200 + i % 2; }},
      {"a thousand a second over every key in turn", 1000, MS,
       [](int i) { return 10 + 17 * (i % 36); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Timed> inputs;
    clicks(inputs, 1000 * MS, c.count, c.period, c.period / 2, c.place);
    const pc::Nanos last_click = inputs.back().at;
    const Heard h = play(inputs, last_click + 3000 * MS);
    ASSERT_FALSE(h.notes.empty());
    EXPECT_LE(h.most_waiting, PressQueue::MOST_WAITING_PRESSES);
    // Notes back to back while the burst lasts, and the last one begins within half a second.
    EXPECT_LE(h.notes.back().first, last_click + 500 * MS);
    EXPECT_GE(h.notes.size(), static_cast<std::size_t>((last_click - 1000 * MS) / NOTE));
  }
}

TEST(PressQueueBacklog, AClickElsewhereAfterABurstIsReadWithinHalfASecond) {
  std::vector<Timed> inputs;
  clicks(inputs, 1000 * MS, 100, 2 * MS, MS, [](int) { return 200; });
  const pc::Nanos quit_at = inputs.back().at + 10 * MS;
  clicks(inputs, quit_at, 1, MS, 30 * MS, [](int) { return 600; });
  const Heard h = play(inputs, quit_at + 3000 * MS);
  const auto quit =
      std::find_if(h.notes.begin(), h.notes.end(), [](const auto& n) { return n.second == 600; });
  ASSERT_NE(quit, h.notes.end());
  EXPECT_LE(quit->first, quit_at + 500 * MS);
  EXPECT_EQ(quit + 1, h.notes.end()) << "nothing of the burst after the click elsewhere";
}

TEST(PressQueueBacklog, ClicksWithinTheBoundAllSoundInOrder) {
  const struct {
    const char* name;
    std::vector<int> places;  // one click each, 3 ms apart
    std::vector<int> heard;
  } cases[] = {
      {"three quick clicks on one key", {200, 200, 200}, {200, 200, 200}},
      {"five keys in one note's time", {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50}},
      // The first is read at once; the four after it wait, and a seventh takes the oldest's turn.
      {"seven keys in one note's time", {10, 20, 30, 40, 50, 60, 70}, {10, 20, 50, 60, 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Timed> inputs;
    clicks(inputs, 1000 * MS, static_cast<int>(c.places.size()), 3 * MS, MS,
           [&](int i) { return c.places[static_cast<std::size_t>(i)]; });
    std::vector<int> heard;
    for (const auto& n : play(inputs, 3000 * MS).notes) heard.push_back(n.second);
    EXPECT_EQ(heard, c.heard);
  }
}

}  // namespace
}  // namespace cgapiano
