// What a click on the piano screen means.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr std::int16_t HIT_EXIT = 0;
inline constexpr std::int16_t HIT_TUNES = -1;

// HIT_EXIT in ExitArea, HIT_TUNES in TunesArea, the frequency of the key at (x, y) (a black key
// before the white key under it), or REST_FREQUENCY where there is nothing.
std::int16_t hit_test_keyboard(std::int16_t x, std::int16_t y);

}  // namespace cgapiano
