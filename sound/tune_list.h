// The catalogue of tunes: nine built in, then the SND files of the current directory.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr int TUNE_NAME_ENTRIES = 200;
inline constexpr int TUNE_NAME_BYTES = 15;
inline constexpr int BUILT_IN_NAMES = 9;

extern char TuneNameTable[TUNE_NAME_ENTRIES][TUNE_NAME_BYTES];
extern std::int16_t TuneCount;
extern const char* const BuiltInTuneNames[BUILT_IN_NAMES];

// Fills the table with the built-in names and every ordinary file matching "*.<extension>", in
// the order the directory search returns them; files beyond the table's room are left out.
// Returns the new TuneCount.
std::int16_t build_tune_list(const char* extension);

}  // namespace cgapiano
