// MIDI fed into the running piano by a host: a press is held until the program has read the
// buttons, so a note shorter than a poll still plays, and nothing sticks after its note-off.
#include "host/midi/midi_feed.h"

#include <gtest/gtest.h>

#include "data/keys.h"
#include "frame/startup.h"
#include "pc/host.h"
#include "sound/tone.h"
#include "tests/test_host.h"

namespace cgapiano::midi {
namespace {

constexpr pc::Nanos MS = 1000000;

// A host that, like the desktop and the browser, passes the program's button reads to the feed.
class FeedHost : public testing::TestHost {
 public:
  void mouse_polled() override { feed.mouse_polled(); }
  MidiFeed feed;
};

struct Timed {
  pc::Nanos at;
  std::uint8_t status, note, velocity;  // status 0: the real mouse moves onto A4 instead
};

// Runs the piano, cuts its title with a click, then feeds `events`; returns the divisors that
// sounded after the title, in order.
std::vector<std::uint32_t> play(const std::vector<Timed>& events, pc::Nanos end,
                                pc::Nanos from = 900 * MS) {
  FeedHost host;
  std::size_t next = 0;
  bool title_cut = false;
  host.on_service = [&](testing::TestHost&) {
    // The title's click: down from 0.1 s to 0.2 s.
    if (!title_cut) {
      pc::input_button(pc::BUTTON_LEFT, host.clock >= 100 * MS && host.clock < 200 * MS);
      title_cut = host.clock >= 200 * MS;
    }
    while (next < events.size() && host.clock >= events[next].at) {
      const std::uint8_t m[] = {events[next].status, events[next].note, events[next].velocity};
      if (m[0] == 0) {
        pc::input_mouse_position(380, 120);  // A4, no button down
        host.feed.mouse_used(false);
      } else {
        host.feed.message(m, 3);
      }
      ++next;
    }
    host.feed.deliver_due();
    if (host.clock >= end) pc::input_power_off();
  };
  testing::run_on_machine(host, piano_main);
  std::vector<std::uint32_t> sounded;
  for (const auto& c : host.speaker_log)
    if (c.at >= from && c.divisor != 0 && c.divisor != tone_divisor(32767))
      sounded.push_back(c.divisor);
  return sounded;
}

std::uint32_t key_divisor(int row, int semitone) {
  return tone_divisor(FrequencyTable[row * SEMITONES + semitone]);
}

TEST(MidiFeed, ANoteShorterThanAPollStillPlaysOnce) {
  // On and off a tenth of a millisecond apart: the program is playing no note then, but the
  // release waits for its next look at the buttons.
  const auto sounded =
      play({{1000 * MS, 0x90, 69, 100}, {1000 * MS + 100000, 0x80, 69, 0}}, 2000 * MS);
  EXPECT_EQ(sounded, std::vector<std::uint32_t>{key_divisor(2, 9)});
}

TEST(MidiFeed, NothingSticksAfterTheNoteOff) {
  const auto sounded = play({{1000 * MS, 0x90, 60, 100}, {1300 * MS, 0x80, 60, 0}}, 3000 * MS);
  ASSERT_GE(sounded.size(), 2u);
  ASSERT_LE(sounded.size(), 4u);
  for (const auto d : sounded) EXPECT_EQ(d, key_divisor(2, 0));
}

TEST(MidiFeed, TheRealMouseTakesOverFromAHeldNote) {
  const std::vector<Timed> events = {
      {1000 * MS, 0x90, 60, 100}, {1300 * MS, 0, 0, 0}, {2000 * MS, 0x80, 60, 0}};
  // The note in flight when the mouse moves may finish; none starts after it, not even the key
  // now under the pointer.
  EXPECT_FALSE(play(events, 3000 * MS, 900 * MS).empty());
  EXPECT_TRUE(play(events, 3000 * MS, 1420 * MS).empty());
}

}  // namespace
}  // namespace cgapiano::midi
