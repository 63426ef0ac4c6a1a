// The PC's timer chip: every channel counts one input clock; channel 0 divides it by 65536 into
// the BIOS tick, which DOS counts 1800B0h times a day.
#pragma once

#include <cstdint>

namespace cgapiano::pc {

inline constexpr std::uint64_t TIMER_HZ = 1193182;
inline constexpr std::uint64_t TICK_CYCLES = 65536;
inline constexpr double TICK_SECONDS = static_cast<double>(TICK_CYCLES) / TIMER_HZ;
inline constexpr std::uint32_t TICKS_PER_DAY = 0x1800B0;

}  // namespace cgapiano::pc
