// Geometry of the piano screen and the pitch of every key.
#pragma once

#include <cstdint>

namespace cgapiano {

struct Rect {
  std::int16_t x1, y1, x2, y2;  // both corners inclusive
};

struct KeyRecord {
  std::int16_t x1, y1, x2, y2;
  std::int16_t row;       // row of FrequencyTable
  std::int16_t semitone;  // column of FrequencyTable, 0 = C .. 11 = B
};

inline constexpr int WHITE_KEY_COUNT = 21;
inline constexpr int BLACK_KEY_COUNT = 15;
inline constexpr int OCTAVE_ROWS = 7;
inline constexpr int SEMITONES = 12;

extern const std::int16_t FrequencyTable[OCTAVE_ROWS * SEMITONES];
extern const KeyRecord WhiteKeyTable[WHITE_KEY_COUNT];
extern const KeyRecord BlackKeyTable[BLACK_KEY_COUNT];
extern const Rect ExitArea;
extern const Rect TunesArea;

inline std::int16_t key_frequency(const KeyRecord& key) {
  return FrequencyTable[key.row * SEMITONES + key.semitone];
}

inline bool rect_contains(const Rect& r, int x, int y) {
  return r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2;
}

}  // namespace cgapiano
