// The press queue of the desktop and browser hosts: a press goes in alone and what follows it
// waits for the program to read the buttons, so no click is lost between two polls.
#include "host/input/press_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(PressQueue, AFloodBeyondItsRoomIsDropped) {
  PressQueue q;
  q.push({Kind::Button, 1, 1});
  for (std::size_t i = 0; i < 2 * PressQueue::MOST; ++i) q.push({Kind::Key, 'x', 0});
  EXPECT_EQ(take(q).size(), 1u);  // the press alone
  q.buttons_read();
  EXPECT_EQ(take(q).size(), PressQueue::MOST - 1);
}

}  // namespace
}  // namespace cgapiano
