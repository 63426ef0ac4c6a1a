// The queue that carries live MIDI from the MIDI system's thread to the host's: controllers take
// no room from the notes, and a message that finds no room is reported where it went missing.
#include "host/midi/midi_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace cgapiano::midi {
namespace {

// Everything the reader takes, as words: "90 3c 64", and "lost" where the stream broke.
std::vector<std::string> take_all(MidiQueue& q) {
  std::vector<std::string> got;
  q.take(
      [&](const Message& m) {
        char word[16];
        std::snprintf(word, sizeof word, "%02x %02x %02x", m.bytes[0], m.bytes[1], m.bytes[2]);
        got.emplace_back(word);
      },
      [&] { got.emplace_back("lost"); });
  return got;
}

void push(MidiQueue& q, std::uint8_t status, std::uint8_t data, std::uint8_t value) {
  const std::uint8_t m[] = {status, data, value};
  q.push(m, 3);
}

using Words = std::vector<std::string>;

TEST(MidiQueue, AFloodOfControllersLeavesTheNotesTheirRoom) {
  MidiQueue q;
  for (std::size_t i = 0; i < 4 * MidiQueue::CAPACITY; ++i)
    push(q, 0xB0, static_cast<std::uint8_t>(i % 2 ? 1 : 7), static_cast<std::uint8_t>(i % 128));
  push(q, 0x90, 60, 100);
  for (std::size_t i = 0; i < 4 * MidiQueue::CAPACITY; ++i) push(q, 0xE0, 0, 64);  // bends
  push(q, 0x80, 60, 0);
  EXPECT_EQ(take_all(q), (Words{"90 3c 64", "80 3c 00"}));
  EXPECT_TRUE(q.empty());
}

TEST(MidiQueue, OnlyAPedalThatChangesIsQueued) {
  MidiQueue q;
  for (const std::uint8_t v : {127, 100, 64, 63, 0, 10, 127}) push(q, 0xB0, 64, v);
  push(q, 0xB1, 64, 127);  // another channel's pedal is its own
  push(q, 0xB0, 121, 0);   // the controllers reset: the pedal is up again
  push(q, 0xB0, 64, 0);
  push(q, 0xB0, 64, 127);
  EXPECT_EQ(take_all(q),
            (Words{"b0 40 7f", "b0 40 3f", "b0 40 7f", "b1 40 7f", "b0 79 00", "b0 40 7f"}));
}

TEST(MidiQueue, AMessageWithNoRoomIsReportedAfterEverythingBeforeIt) {
  MidiQueue q;
  for (std::size_t i = 0; i < MidiQueue::CAPACITY; ++i) push(q, 0x90, 60, 100);
  push(q, 0x80, 60, 0);  // no room: this note-off is lost
  const Words got = take_all(q);
  ASSERT_EQ(got.size(), MidiQueue::CAPACITY + 1);
  EXPECT_EQ(got[MidiQueue::CAPACITY - 1], "90 3c 64");
  EXPECT_EQ(got.back(), "lost");
  push(q, 0x90, 62, 100);
  EXPECT_EQ(take_all(q), Words{"90 3e 64"});
}

TEST(MidiQueue, ABreakComesBetweenTheMessagesAroundIt) {
  MidiQueue q;
  push(q, 0xB0, 64, 127);
  push(q, 0x90, 60, 100);
  q.lose();                // the MIDI system went away here
  push(q, 0xB0, 64, 127);  // the pedal as it is now: not taken for the one before the break
  push(q, 0x90, 62, 100);
  EXPECT_EQ(take_all(q), (Words{"b0 40 7f", "90 3c 64", "lost", "b0 40 7f", "90 3e 64"}));
  EXPECT_TRUE(take_all(q).empty());
}

TEST(MidiQueue, AWriterThreadsMessagesArriveInOrderOrWithTheirLossReported) {
  // Note numbers counting up; the reader takes them while they come. Whatever it misses, a loss
  // must stand in the gap.
  MidiQueue q;
  constexpr int COUNT = 200000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < COUNT; ++i) push(q, 0x90, static_cast<std::uint8_t>(i % 128), 1);
    done.store(true);
  });
  int expected = 0, gaps = 0, bad = 0, taken = 0;
  bool lost_since = false;
  for (bool last = false; !last;) {
    last = done.load();  // everything written before this is in view of the take that follows
    q.take(
        [&](const Message& m) {
          ++taken;
          if (m.bytes[1] != expected % 128 && !lost_since) ++bad;
          if (m.bytes[1] != expected % 128) ++gaps;
          expected = m.bytes[1] + 1;
          lost_since = false;
        },
        [&] { lost_since = true; });
  }
  writer.join();
  EXPECT_EQ(bad, 0) << gaps << " gaps";
  EXPECT_GT(taken, 0);
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace cgapiano::midi
