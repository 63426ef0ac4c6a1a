// The catalogue of tunes: nine built in, then the SND files of the current directory.
#pragma once

#include <cstdint>

#include "data/program_state.h"

namespace cgapiano {

extern char (&TuneNameTable)[TUNE_NAME_ENTRIES][TUNE_NAME_BYTES];
extern std::int16_t& TuneCount;
extern const char* const BuiltInTuneNames[BUILT_IN_NAMES];

// Fills the table with the built-in names and every ordinary file matching "*.<extension>", in
// the order the directory search returns them; files beyond the table's room are left out.
// Returns the new TuneCount.
std::int16_t build_tune_list(const char* extension);

}  // namespace cgapiano
