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

double tempered(double semitones_from_a4) {
  return A4_HZ * std::exp2(semitones_from_a4 / SEMITONES);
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

std::optional<MidiPitch> midi_pitch(std::int16_t frequency) {
  if (frequency <= 0 || frequency > HIGHEST_FREQUENCY) return std::nullopt;
  const double semitones = SEMITONES * std::log2(frequency / A4_HZ);
  const int nearest = std::clamp(static_cast<int>(std::lround(semitones)) + A4_NOTE, 0, 127);
  for (const int n : {nearest, nearest - 1, nearest + 1}) {
    if (n < 0 || n > 127) continue;
    if (note_frequency(n, 0, DEFAULT_BEND_RANGE) == frequency) return MidiPitch{n, 0};
    // At the ends of the MIDI range the bend runs out: its last step may still round right.
    const double steps = (semitones - (n - A4_NOTE)) * BEND_STEPS / DEFAULT_BEND_RANGE;
    const int bend = static_cast<int>(std::clamp(std::round(steps), -8192.0, 8191.0));
    if (bend != 0 && note_frequency(n, bend, DEFAULT_BEND_RANGE) == frequency)
      return MidiPitch{n, bend};
  }
  return std::nullopt;
}

}  // namespace cgapiano::sndtool
