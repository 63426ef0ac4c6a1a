#include "tools/sndtool/midi_pitch.h"

#include <algorithm>
#include <cmath>

#include "data/keys.h"

namespace cgapiano::sndtool {

namespace {
constexpr int A4_NOTE = 69;
constexpr double A4_HZ = 440.0;
constexpr int KEY_ROW_OFFSET = FIRST_KEY_NOTE / SEMITONES - 1;  // C3 is row 1 of the table
constexpr std::int16_t HIGHEST_FREQUENCY = 32766;               // 32767 is the rest
constexpr int HIGHEST_NOTE = 127;
constexpr int MOST_RANGE_CENTS = 127 * 100 + 99;  // RPN 0's data bytes

double tempered(double semitones_from_a4) {
  return A4_HZ * std::exp2(semitones_from_a4 / SEMITONES);
}

// The MIDI note number, with a fraction, that sounds `frequency` exactly.
double exact_note(std::int16_t frequency) {
  return A4_NOTE + SEMITONES * std::log2(frequency / A4_HZ);
}

// A bend of `note` in `range` that sounds `frequency`, or nothing.
std::optional<MidiPitch> bent(int note, std::int16_t frequency, BendRange range) {
  const double want = exact_note(frequency) - note;  // semitones to bend
  const double r = range.value();
  const double steps = std::round(want * BEND_STEPS / r);
  if (steps < -BEND_STEPS - 2 || steps > BEND_STEPS + 1) return std::nullopt;
  // The nearest step, then its neighbours: rounding to whole hertz may favour one of them.
  for (const int d : {0, -1, 1, -2, 2}) {
    const int bend = static_cast<int>(steps) + d;
    if (bend < -BEND_STEPS || bend >= BEND_STEPS) continue;
    const MidiPitch p{note, bend, range};
    if (note_frequency(note, bend, r) == frequency && cents_off(p, frequency) <= MOST_CENTS_OFF)
      return p;
  }
  return std::nullopt;
}

}  // namespace

std::int16_t note_frequency(int note, int bend, double bend_range) {
  if (bend == 0 && note >= FIRST_KEY_NOTE && note <= LAST_KEY_NOTE)
    return FrequencyTable[(note / SEMITONES - KEY_ROW_OFFSET) * SEMITONES + note % SEMITONES];
  const double hz = std::round(tempered(note - A4_NOTE + bend * bend_range / BEND_STEPS));
  if (!(hz >= 1)) return 1;
  if (hz > HIGHEST_FREQUENCY) return HIGHEST_FREQUENCY;
  return static_cast<std::int16_t>(hz);
}

int fold_note(int note) {
  while (note < FIRST_KEY_NOTE) note += SEMITONES;
  while (note > LAST_KEY_NOTE) note -= SEMITONES;
  return note;
}

double cents_off(const MidiPitch& p, std::int16_t frequency) {
  const double sounds = p.note + p.bend * p.range.value() / BEND_STEPS;
  return std::fabs(sounds - exact_note(frequency)) * 100;
}

std::optional<MidiPitch> midi_pitch(std::int16_t frequency, BendRange current) {
  if (frequency <= 0 || frequency > HIGHEST_FREQUENCY) return std::nullopt;
  const int note =
      std::clamp(static_cast<int>(std::lround(exact_note(frequency))), 0, HIGHEST_NOTE);
  for (const BendRange r : {current, BendRange{}})
    if (auto p = bent(note, frequency, r)) return p;
  // Beyond the default's reach, or where its steps miss a whole hertz: the narrowest range, to
  // the cent, that reaches the pitch and lands on the hertz.
  const double want = std::fabs(exact_note(frequency) - note);
  for (int c = std::max(1, static_cast<int>(std::ceil(want * 100))); c <= MOST_RANGE_CENTS; ++c)
    if (auto p = bent(note, frequency, BendRange{c / 100, c % 100})) return p;
  return std::nullopt;
}

}  // namespace cgapiano::sndtool
