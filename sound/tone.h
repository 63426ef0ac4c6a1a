// The one sound primitive: a square wave on the PC speaker for a number of clock ticks.
#pragma once

#include <cstdint>

namespace cgapiano {

// Divided by a frequency of the nominal scale, gives the timer divisor. It is not the timer's
// 1193182 Hz, so every tone sounds at about 0.896 of its nominal frequency.
inline constexpr std::int32_t TONE_DIVIDEND = 1331000;

// The timer divisor for a frequency: the low 16 bits of the truncated quotient.
std::uint16_t tone_divisor(std::int16_t frequency);
// Hundredths of a second that a duration of `ticks` waits on the DOS clock.
std::int32_t tone_wait_hundredths(std::int16_t ticks);

// Sounds `frequency` for `ticks` clock ticks and returns when they have passed. A frequency of 0
// has no divisor and is silent for its duration.
void play_tone(std::int16_t frequency, std::int16_t ticks);

}  // namespace cgapiano
