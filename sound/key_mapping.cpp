#include "sound/key_mapping.h"

#include "data/program_state.h"

namespace cgapiano {

std::int16_t& key_is_white = program_state.key_is_white;

namespace {

// The semitone (0 = C .. 11 = B) of f within a band, given the upper bound of C to A#.
constexpr int semitone(int f, int c, int cs, int d, int ds, int e, int fn, int fs, int g, int gs,
                       int a, int as) {
  if (f <= c) return 0;
  if (f <= cs) return 1;
  if (f <= d) return 2;
  if (f <= ds) return 3;
  if (f <= e) return 4;
  if (f <= fn) return 5;
  if (f <= fs) return 6;
  if (f <= g) return 7;
  if (f <= gs) return 8;
  if (f <= a) return 9;
  if (f <= as) return 10;
  return 11;
}

// Position of each semitone among the white keys (0..6) or the black keys (0..4) of an octave.
constexpr std::int16_t KEY_IN_OCTAVE[12] = {0, 0, 1, 1, 2, 3, 2, 4, 3, 5, 4, 6};
constexpr bool BLACK[12] = {false, true,  false, true,  false, false,
                            true,  false, true,  false, true,  false};

}  // namespace

std::int16_t frequency_to_key(std::int16_t frequency) {
  key_is_white = 1;
  const int f = frequency;
  if (f < 64 || f > 4096) return -1;
  // The bounds lie near midway between semitones but follow no formula: each one binds.
  int s, octave;  // octave 0 = bottom, 1 = middle, 2 = top of the keyboard
  if (f <= 126) {
    s = semitone(f, 66, 70, 75, 79, 84, 89, 95, 100, 106, 113, 119);
    octave = 2;
  } else if (f <= 254) {
    s = semitone(f, 135, 142, 151, 159, 169, 179, 189, 201, 214, 226, 239);
    octave = 0;
  } else if (f <= 511) {
    s = semitone(f, 269, 285, 303, 321, 339, 359, 381, 405, 427, 453, 479);
    octave = 1;
  } else if (f <= 1023) {
    s = semitone(f, 539, 571, 604, 642, 679, 719, 764, 809, 854, 909, 964);
    octave = 2;
  } else if (f <= 2047) {
    s = semitone(f, 1079, 1143, 1209, 1285, 1339, 1439, 1529, 1619, 1709, 1819, 1929);
    octave = 0;
  } else {
    s = semitone(f, 2159, 2287, 2419, 2571, 2679, 2879, 3059, 3239, 3419, 3639, 3859);
    octave = 1;
  }
  if (BLACK[s]) {
    key_is_white = 0;
    return static_cast<std::int16_t>(octave * 5 + KEY_IN_OCTAVE[s]);
  }
  return static_cast<std::int16_t>(octave * 7 + KEY_IN_OCTAVE[s]);
}

}  // namespace cgapiano
