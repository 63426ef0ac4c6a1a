// MIDI notes and the SND file's whole-hertz frequencies, both ways.
#pragma once

#include <cstdint>
#include <optional>

namespace cgapiano::sndtool {

// The 36 keys are C3..B5, MIDI notes 48..83 (middle C, C4, is 60).
inline constexpr int FIRST_KEY_NOTE = 48;
inline constexpr int LAST_KEY_NOTE = 83;

// Bend values run -8192..8191 over this many semitones each way unless the file sets its own.
inline constexpr double DEFAULT_BEND_RANGE = 2.0;
inline constexpr int BEND_STEPS = 8192;

// What a note sounds at: the key's own FrequencyTable value when it is unbent and on a key,
// otherwise equal temperament from A4 = 440 Hz with the bend, to the nearest hertz, kept within
// 1..32766 so it never reads as a rest.
std::int16_t note_frequency(int note, int bend, double bend_range);

// `note` moved by octaves onto the keys.
int fold_note(int note);

// A bend range as RPN 0 sets it, in semitones and cents.
struct BendRange {
  int semitones = 2;
  int cents = 0;  // 0..99
  double value() const { return semitones + cents / 100.0; }
  bool operator==(const BendRange&) const = default;
};

struct MidiPitch {
  int note;  // 0..127
  int bend;  // -8192..8191
  BendRange range;
};

// The furthest a pitch is written from its record's frequency.
inline constexpr double MOST_CENTS_OFF = 0.5;

// A note, bend and range that sound `frequency` to within MOST_CENTS_OFF and that note_frequency
// turns back into it exactly. The range `current` is tried first, then the default two
// semitones, then the narrowest range that serves; nothing for a frequency of 0 or below.
std::optional<MidiPitch> midi_pitch(std::int16_t frequency, BendRange current = {});

// How far, in cents, the pitch sounds from `frequency`.
double cents_off(const MidiPitch& pitch, std::int16_t frequency);

}  // namespace cgapiano::sndtool
