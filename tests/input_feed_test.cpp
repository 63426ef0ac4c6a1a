// The hosts' one road of input, run whole on the simulated host (`input queued`): a click or a
// MIDI note is held until the program has read the buttons, a burst of either cannot keep the
// piano busy for long, and the real mouse takes over from a MIDI note.
#include "host/input/input_feed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/keys.h"
#include "host/sim/sim.h"
#include "sound/tone.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

constexpr const char* A4_PLACE = "190 120";  // white key 12, A4
constexpr const char* QUIT_PLACE = "300 190";

std::string script_start() {
  return std::string("input queued\n") + testing::SKIP_TITLE;
}

// `count` clicks at `place` from `from`, one every `period` seconds, each held half of it.
std::string clicks(double from, int count, double period, const char* place) {
  std::string s;
  char line[128];
  for (int i = 0; i < count; ++i) {
    const double at = from + i * period;
    std::snprintf(line, sizeof line, "at %.6f move %s\nat %.6f down\nat %.6f up\n", at, place, at,
                  at + period / 2);
    s += line;
  }
  return s;
}

// The same with MIDI taps of A4.
std::string taps(double from, int count, double period) {
  std::string s;
  char line[128];
  for (int i = 0; i < count; ++i) {
    const double at = from + i * period;
    std::snprintf(line, sizeof line, "at %.6f midi 90 45 64\nat %.6f midi 80 45 00\n", at,
                  at + period / 2);
    s += line;
  }
  return s;
}

double last_note_start(const std::string& trace) {
  double last = -1;
  for (const auto& l : testing::trace_lines(trace))
    if (l.event.rfind("speaker on", 0) == 0 && l.event.find(" 40 ") == std::string::npos)
      last = l.time;
  return last;
}

double first_time_of(const std::string& trace, const std::string& event, double from = 0) {
  for (const auto& l : testing::trace_lines(trace))
    if (l.time >= from && l.event == event) return l.time;
  return -1;
}

std::string a4_divisor() {
  return "speaker on " + std::to_string(tone_divisor(FrequencyTable[2 * SEMITONES + 9]));
}

TEST(InputFeedOnThePiano, AHundredClicksInAFifthOfASecondThenQuitEndWithinASecond) {
  // The exit tune is cut by a press held between its notes, as a user in a hurry does.
  const double quit = 1.25;
  char tail[160];
  std::snprintf(tail, sizeof tail, "at %.3f move %s\nat %.3f down\nat %.3f up\n", quit, QUIT_PLACE,
                quit, quit + 0.02);
  std::string script = script_start() + clicks(1, 100, 0.002, A4_PLACE) + tail;
  std::snprintf(tail, sizeof tail, "at %.3f down\nat %.3f up\nat 20 end\n", quit + 0.6,
                quit + 0.75);
  script += tail;
  const auto r = sim::simulate(script);
  const double farewell = first_time_of(r.trace, "mode 6");
  ASSERT_GT(farewell, 0) << r.trace;
  EXPECT_LT(farewell, quit + 0.5);
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_FALSE(r.outcome.stopped);
  EXPECT_LT(first_time_of(r.trace, "mode 3", quit), quit + 1);
  // No note of the burst after the farewell picture.
  EXPECT_TRUE(testing::trace_between(r.trace, farewell, 20, a4_divisor()).empty());
}

TEST(InputFeedOnThePiano, BurstsOfEitherKindStopSoundingWithinHalfASecondOfTheirEnd) {
  const struct {
    const char* name;
    std::string input;
    double end;
  } cases[] = {
      {"100 clicks in 0.2 s", clicks(1, 100, 0.002, A4_PLACE), 1.2},
      {"30 s at 1000 clicks a second", clicks(1, 30000, 0.001, A4_PLACE), 31},
      {"200 MIDI taps in 0.2 s", taps(1, 200, 0.001), 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = sim::simulate(script_start() + c.input + "at 40 end\n");
    const double last = last_note_start(r.trace);
    EXPECT_GT(last, c.end - 0.2);
    EXPECT_LT(last, c.end + 0.5);
  }
}

TEST(InputFeedOnThePiano, TheRealMouseTakesOverFromAHeldNote) {
  // The mouse moves (no button) onto A4 while a MIDI C4 is held: the note in flight may finish,
  // none starts after it, not even the key now under the pointer.
  const auto r = sim::simulate(script_start() +
                               "at 1 midi 90 3C 64\nat 1.3 move 190 120\nat 2 midi 80 3C 00\n"
                               "at 3 end\n");
  EXPECT_FALSE(testing::trace_between(r.trace, 1, 1.3, "speaker on").empty());
  EXPECT_TRUE(testing::trace_between(r.trace, 1.42, 3, "speaker on").empty()) << r.trace;
}

TEST(InputFeedOnThePiano, AClickDuringAHeldMidiNoteSoundsWhereTheMouseIs) {
  const auto r = sim::simulate(script_start() +
                               "at 1 midi 90 3C 64\nat 1.3 move 190 120\nat 1.3 down\n"
                               "at 1.8 up\nat 2 midi 80 3C 00\nat 3 end\n");
  const auto after = testing::trace_between(r.trace, 1.42, 1.8, "speaker on");
  ASSERT_FALSE(after.empty());
  for (const auto& l : after) EXPECT_EQ(l.event.rfind(a4_divisor(), 0), 0u) << l.event;
  EXPECT_TRUE(testing::trace_between(r.trace, 1.92, 3, "speaker on").empty());
}

}  // namespace
}  // namespace cgapiano
