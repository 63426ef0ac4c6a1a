// The PC's timer chip: every channel counts one input clock; channel 0 divides it by 65536 into
// the BIOS tick, which DOS counts 1800B0h times a day.
#pragma once

#include <cstdint>

namespace cgapiano::pc {

inline constexpr std::uint64_t TIMER_HZ = 1193182;
inline constexpr std::uint64_t TICK_CYCLES = 65536;
inline constexpr double TICK_SECONDS = static_cast<double>(TICK_CYCLES) / TIMER_HZ;
inline constexpr std::uint32_t TICKS_PER_DAY = 0x1800B0;
// DOS's time of day, which it counts from the ticks so that the day's last tick ends at 24:00.
inline constexpr std::uint32_t HUNDREDTHS_PER_DAY = 8640000;

// The ticks channel 0 has counted `nanos` after switch-on.
inline constexpr std::uint64_t ticks_after(std::uint64_t nanos) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(nanos) * TIMER_HZ /
                                    (TICK_CYCLES * 1000000000ull));
}

}  // namespace cgapiano::pc
