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
  enum { On, Off, Pedal, Control, Lost, Mouse } what;
  int data;   // the note; the controller for Control; for Mouse, whether the left is down
  int value;  // velocity, pedal or controller value
  Kind expect;
  int expect_note;  // the key pressed, for Press
  int channel = 3;
};

PressAction run_step(MidiPress& press, const Step& s) {
  if (s.what == Step::Mouse) return press.mouse_used(s.data != 0);
  if (s.what == Step::Lost) return press.lost();
  const auto ch = static_cast<std::uint8_t>(s.channel);
  std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(s.data),
                           static_cast<std::uint8_t>(s.value)};
  if (s.what == Step::Off) bytes[0] = static_cast<std::uint8_t>(0x80 | ch);
  if (s.what == Step::Pedal || s.what == Step::Control)
    bytes[0] = static_cast<std::uint8_t>(0xB0 | ch);
  if (s.what == Step::Pedal) bytes[1] = 64;
  return press.message(bytes, 3);
}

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
      {"the sounding note let go falls back to the newest still held",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::On, 64, 90, Kind::Press, 64},
        {Step::Off, 64, 0, Kind::Press, 60},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"falling back skips the notes let go meanwhile",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::On, 64, 90, Kind::Press, 64},
        {Step::On, 67, 90, Kind::Press, 67},
        {Step::Off, 64, 0, Kind::None, 0},
        {Step::Off, 67, 0, Kind::Press, 60},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"a note struck again while it sounds is pressed again",
       {{Step::On, 60, 90, Kind::Press, 60}, {Step::On, 60, 90, Kind::Press, 60}}},
      {"the same note on two channels is two notes",
       {{Step::On, 60, 90, Kind::Press, 60, 0},
        {Step::On, 60, 90, Kind::Press, 60, 1},
        {Step::Off, 60, 0, Kind::Press, 60, 1},
        {Step::Off, 60, 0, Kind::Release, 0, 0}}},
      {"notes beyond the keys are ignored",
       {{Step::On, 40, 90, Kind::None, 0},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::On, 100, 90, Kind::None, 0},
        {Step::Off, 100, 0, Kind::None, 0},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"the pedal holds a released note until it is lifted",
       {{Step::Pedal, 0, 127, Kind::None, 0},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::Off, 60, 0, Kind::None, 0},
        {Step::Pedal, 0, 80, Kind::None, 0},  // still down from 64
        {Step::Pedal, 0, 63, Kind::Release, 0}}},
      {"a note held by the pedal sounds until a newer one, and the lifted pedal falls back",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::Pedal, 0, 127, Kind::None, 0},
        {Step::On, 64, 90, Kind::Press, 64},
        {Step::Off, 64, 0, Kind::None, 0},
        {Step::Pedal, 0, 0, Kind::Press, 60},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"a key still down when the pedal lifts keeps sounding",
       {{Step::Pedal, 0, 127, Kind::None, 0},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::Pedal, 0, 0, Kind::None, 0},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"another channel's pedal holds nothing",
       {{Step::Pedal, 0, 127, Kind::None, 0, 5},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"all notes off ends a held and a sustained note at once",
       {{Step::Pedal, 0, 127, Kind::None, 0},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::Off, 60, 0, Kind::None, 0},
        {Step::On, 64, 90, Kind::Press, 64},
        {Step::Control, 123, 0, Kind::Release, 0},
        {Step::Off, 64, 0, Kind::None, 0},
        {Step::Pedal, 0, 0, Kind::None, 0}}},
      {"all sound off likewise",
       {{Step::On, 60, 90, Kind::Press, 60}, {Step::Control, 120, 0, Kind::Release, 0}}},
      {"a mode change (omni off) likewise",
       {{Step::On, 60, 90, Kind::Press, 60}, {Step::Control, 124, 0, Kind::Release, 0}}},
      {"all notes off on another channel leaves ours",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::Control, 123, 0, Kind::None, 0, 4},
        {Step::Off, 60, 0, Kind::Release, 0}}},
      {"resetting the controllers lifts the pedal",
       {{Step::Pedal, 0, 127, Kind::None, 0},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::Off, 60, 0, Kind::None, 0},
        {Step::Control, 121, 0, Kind::Release, 0}}},
      {"a loss lets everything go, pedal too",
       {{Step::Pedal, 0, 127, Kind::None, 0},
        {Step::On, 60, 90, Kind::Press, 60},
        {Step::Lost, 0, 0, Kind::Release, 0},
        {Step::Off, 60, 0, Kind::None, 0},
        {Step::On, 62, 90, Kind::Press, 62},
        {Step::Off, 62, 0, Kind::Release, 0}}},
      {"the mouse, moved or another button pressed, lets go of a held note",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::Mouse, 0, 0, Kind::Release, 0},
        {Step::Off, 60, 0, Kind::None, 0}}},
      {"the mouse lets go of the notes held behind the sounding one too",
       {{Step::On, 60, 90, Kind::Press, 60},
        {Step::On, 64, 90, Kind::Press, 64},
        {Step::Mouse, 0, 0, Kind::Release, 0},
        {Step::Off, 64, 0, Kind::None, 0}}},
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
      const PressAction a = run_step(press, s);
      ASSERT_EQ(a.kind, s.expect);
      if (a.kind != Kind::Press) continue;
      EXPECT_EQ(a.x, key_for_note(s.expect_note)->x);
      EXPECT_EQ(a.y, key_for_note(s.expect_note)->y);
    }
  }
}

TEST(MidiPressing, MessagesThatAreNoneOfItsChangeNothing) {
  MidiPress press;
  const std::uint8_t modulation[] = {0xB0, 1, 127}, bend[] = {0xE0, 0, 64}, cut[] = {0x90, 60},
                     program[] = {0xC0, 5, 0}, aftertouch[] = {0xD0, 100, 0},
                     clock[] = {0xF8, 0, 0};
  for (const auto* m : {modulation, bend, program, aftertouch, clock}) {
    EXPECT_EQ(kind_of(m, 3), MessageKind::Other);
    EXPECT_EQ(press.message(m, 3).kind, Kind::None);
  }
  EXPECT_EQ(press.message(cut, 2).kind, Kind::None);
  EXPECT_FALSE(press.holding());
}

// MIDI events at times, as `midi` lines of a script on the hosts' own road of input.
struct Timed {
  double at;
  std::uint8_t status, note, velocity;
};

std::string script_for(const std::vector<Timed>& events, double end) {
  std::string s = std::string("input queued\n") + testing::SKIP_TITLE;
  char line[96];
  for (const Timed& e : events) {
    std::snprintf(line, sizeof line, "at %.4f midi %02X %02X %02X\n", e.at, e.status, e.note,
                  e.velocity);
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

// What should sound in a stretch of time: the note's own divisor on every note that starts there
// (at least one), or, for note 0, nothing at all.
struct Expect {
  double from, to;
  int note;
};

void check_sounds(const std::string& trace, const std::vector<Expect>& expects) {
  for (const Expect& e : expects) {
    SCOPED_TRACE("from " + std::to_string(e.from) + " to " + std::to_string(e.to));
    const auto sounded = testing::trace_between(trace, e.from, e.to, "speaker on");
    if (e.note == 0) {
      EXPECT_TRUE(sounded.empty()) << sounded.front().time << " " << sounded.front().event;
      continue;
    }
    EXPECT_FALSE(sounded.empty());
    for (const auto& l : sounded) EXPECT_EQ(l.event.rfind(divisor_of(e.note), 0), 0u) << l.event;
  }
}

TEST(MidiOnThePiano, ChordsThePedalAndThePanicSoundAsAMonophonicSynthWould) {
  const struct {
    const char* name;
    std::vector<Timed> events;
    std::vector<Expect> expect;
  } cases[] = {
      {"holding C4 and tapping E4: C4 again once E4 is let go",
       {{1, 0x90, 60, 100}, {1.3, 0x90, 64, 100}, {1.5, 0x80, 64, 0}, {2.2, 0x80, 60, 0}},
       {{1, 1.3, 60}, {1.42, 1.5, 64}, {1.62, 2.2, 60}, {2.33, 3, 0}}},
      {"the pedal holds a tapped note until it is lifted",
       {{1, 0xB0, 64, 127}, {1.05, 0x90, 60, 100}, {1.1, 0x80, 60, 0}, {1.8, 0xB0, 64, 0}},
       {{1.05, 1.8, 60}, {1.93, 3, 0}}},
      {"all notes off silences a held, pedalled note at once",
       {{1, 0xB0, 64, 127}, {1, 0x90, 60, 100}, {1.5, 0xB0, 123, 0}},
       {{1, 1.5, 60}, {1.62, 3, 0}}},
      {"all sound off likewise, on the note's channel",
       {{1, 0x95, 60, 100}, {1.5, 0xB5, 120, 0}},
       {{1, 1.5, 60}, {1.62, 3, 0}}},
      {"a tap shorter than a poll plays once",
       {{1, 0x90, 69, 100}, {1.0001, 0x80, 69, 0}},
       {{1, 1.1, 69}, {1.12, 3, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = sim::simulate(script_for(c.events, 3));
    check_sounds(r.trace, c.expect);
  }
}

}  // namespace
}  // namespace cgapiano::midi
