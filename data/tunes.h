// Tunes held in memory: words of frequency and duration, closed by TUNE_END.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr std::int16_t TUNE_END = -1;           // FFFFh in place of a frequency
inline constexpr std::int16_t REST_FREQUENCY = 32767;  // a silent note that maps to no key

// A Tune is the address of its first word: frequency (Hz of the nominal scale), duration (clock
// ticks of 1/18.2 s), frequency, duration, ..., TUNE_END (no duration after it).
using Tune = const std::int16_t*;

extern const std::int16_t StartupTune[];
extern const std::int16_t ExitTune[];
inline constexpr int BUILT_IN_TUNE_COUNT = 9;
extern const Tune BuiltInTunes[BUILT_IN_TUNE_COUNT];

}  // namespace cgapiano
