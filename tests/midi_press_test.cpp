// Live MIDI as the piano meets it: which key a note presses, how notes hold and move the press,
// and the whole program on the simulated host sounding each key's own divisor.
#include "host/midi/midi_press.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "data/keys.h"
#include "host/midi/midi_keys.h"
#include "host/sim/sim.h"
#include "screens/keyboard.h"
#include "sound/tone.h"
#include "tests/trace.h"

namespace cgapiano::midi {
namespace {

using Kind = PressAction::Kind;

// The FrequencyTable value of the key a note names: C3 is row 1.
std::int16_t table_frequency(int note) {
  return FrequencyTable[(note / 12 - 3) * SEMITONES + note % 12];
}

TEST(MidiKeys, EveryNoteOfTheKeysPressesAPointInsideItsOwnKey) {
  for (int note = 48; note <= 83; ++note) {
    SCOPED_TRACE(note);
    const auto k = key_for_note(note);
    ASSERT_TRUE(k);
    const KeyRecord& r = k->white ? WhiteKeyTable[k->key] : BlackKeyTable[k->key];
    EXPECT_EQ(r.row * 12 + r.semitone, note - 36);
    // What a click there plays is the note's own key.
    EXPECT_EQ(hit_test_keyboard(k->x, k->y), table_frequency(note));
  }
}

TEST(MidiKeys, NamedNotesAndTheNotesBeyondTheKeys) {
  const struct {
    int note;
    bool found, white;
    int key;
  } cases[] = {{48, true, true, 0},   {49, true, false, 0},  {60, true, true, 7},
               {61, true, false, 5},  {69, true, true, 12},  {82, true, false, 14},
               {83, true, true, 20},  {47, false, false, 0}, {84, false, false, 0},
               {36, false, false, 0}, {96, false, false, 0}, {0, false, false, 0},
               {127, false, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const auto k = key_for_note(c.note);
    ASSERT_EQ(k.has_value(), c.found);
    if (!k) continue;
    EXPECT_EQ(k->white, c.white);
    EXPECT_EQ(k->key, c.key);
  }
}

struct Step {
  enum { On, Off, Mouse } what;
  int note;  // or, for Mouse, whether the real left button is down
  int velocity;
  Kind expect;
  int expect_note;  // the key pressed, for Press
};

TEST(MidiPressing, NotesHoldMoveAndLetGoOfThePress) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"on then off", {{Step::On, 60, 90, Kind::Press, 60}, {Step::Off, 60, 0, Kind::Release, 0}}},
      {"velocity 0 is an off",
       {{Step::On, 60, 90, Kind::Press, 60}, {Step::On, 60, 0, Kind::Release, 0}}},
      {"a new note moves the press; the old note's off changes nothing",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::On, 64, 90, Kind::Press, 64},
        {Step::Off, 60, 0, Kind::None, 0},
        {Step::Off, 64, 0, Kind::Release, 0}}},
      {"notes beyond the keys are ignored",
       {{Step::On, 40, 90, Kind::None, 0},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::On, 100, 90, Kind::None, 0},
        {Step::Off, 100, 0, Kind::None, 0},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"the mouse, moved or another button pressed, lets go of a held note",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::Mouse, 0, 0, Kind::Release, 0},
        {Step::Off, 60, 0, Kind::None, 0}}},
      {"the real left button down wins until it is up",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::Mouse, 1, 0, Kind::None, 0},
        {Step::On, 62, 90, Kind::None, 0},
        {Step::Mouse, 0, 0, Kind::None, 0},
        {Step::On, 62, 90, Kind::Press, 62}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MidiPress press;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& s = c.steps[i];
      PressAction a;
      if (s.what == Step::Mouse) {
        a = press.mouse_used(s.note != 0);
      } else {
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(s.what == Step::On ? 0x93 : 0x83),
                                      static_cast<std::uint8_t>(s.note),
                                      static_cast<std::uint8_t>(s.velocity)};
        a = press.message(bytes, 3);
      }
      ASSERT_EQ(a.kind, s.expect);
      if (a.kind != Kind::Press) continue;
      EXPECT_EQ(a.x, key_for_note(s.expect_note)->x);
      EXPECT_EQ(a.y, key_for_note(s.expect_note)->y);
    }
  }
}

TEST(MidiPressing, MessagesThatAreNoNotesChangeNothing) {
  MidiPress press;
  const std::uint8_t controller[] = {0xB0, 64, 127}, bend[] = {0xE0, 0, 64}, cut[] = {0x90, 60};
  EXPECT_EQ(press.message(controller, 3).kind, Kind::None);
  EXPECT_EQ(press.message(bend, 3).kind, Kind::None);
  EXPECT_EQ(press.message(cut, 2).kind, Kind::None);
  EXPECT_FALSE(press.holding());
}

// MIDI events at times, turned into the simulated host's mouse lines the way a host delivers them.
struct Timed {
  double at;
  std::uint8_t status, note, velocity;
};

std::string script_for(const std::vector<Timed>& events, double end) {
  MidiPress press;
  std::string s = testing::SKIP_TITLE;
  char line[96];
  for (const Timed& e : events) {
    const std::uint8_t bytes[] = {e.status, e.note, e.velocity};
    const PressAction a = press.message(bytes, 3);
    if (a.kind == Kind::Press)
      std::snprintf(line, sizeof line, "at %.3f move %d %d\nat %.3f down\n", e.at, a.x, a.y, e.at);
    else if (a.kind == Kind::Release)
      std::snprintf(line, sizeof line, "at %.3f up\n", e.at);
    else
      continue;
    s += line;
  }
  std::snprintf(line, sizeof line, "at %.3f end\n", end);
  return s + line;
}

std::string divisor_of(int note) {
  return "speaker on " + std::to_string(tone_divisor(table_frequency(note)));
}

TEST(MidiOnThePiano, EachNoteSoundsItsKeysDivisorAndRepeatsUntilItsOff) {
  for (const int note : {48, 61, 69, 70, 83}) {
    SCOPED_TRACE(note);
    const auto r = sim::simulate(script_for({{1, 0x90, static_cast<std::uint8_t>(note), 100},
                                             {1.6, 0x80, static_cast<std::uint8_t>(note), 0}},
                                            3));
    const auto sounded = testing::trace_between(r.trace, 1, 3, "speaker on");
    // Two ticks a note, held 0.6 s: five or six repeats, each the key's own divisor.
    ASSERT_GE(sounded.size(), 5u);
    ASSERT_LE(sounded.size(), 7u);
    for (const auto& l : sounded) EXPECT_EQ(l.event.rfind(divisor_of(note), 0), 0u) << l.event;
    EXPECT_TRUE(testing::trace_between(r.trace, 1.75, 3, "speaker on").empty());
  }
}

TEST(MidiOnThePiano, NotesBeyondTheKeysAreSilentAndANewNoteTakesOver) {
  const auto r = sim::simulate(script_for({{1, 0x90, 30, 100},
                                           {1.2, 0x80, 30, 0},
                                           {1.5, 0x90, 60, 100},
                                           {1.8, 0x90, 64, 100},
                                           {1.9, 0x80, 60, 0},
                                           {2.2, 0x80, 64, 0}},
                                          3));
  EXPECT_TRUE(testing::trace_between(r.trace, 1, 1.5, "speaker on").empty());
  const auto c4 = testing::trace_between(r.trace, 1.5, 1.8, "speaker on");
  ASSERT_FALSE(c4.empty());
  for (const auto& l : c4) EXPECT_EQ(l.event.rfind(divisor_of(60), 0), 0u) << l.event;
  // After the first C4 note in flight ends, E4 holds through C4's off until its own.
  const auto e4 = testing::trace_between(r.trace, 1.92, 2.2, "speaker on");
  ASSERT_GE(e4.size(), 2u);
  for (const auto& l : e4) EXPECT_EQ(l.event.rfind(divisor_of(64), 0), 0u) << l.event;
  EXPECT_TRUE(testing::trace_between(r.trace, 2.35, 3, "speaker on").empty());
}

}  // namespace
}  // namespace cgapiano::midi
