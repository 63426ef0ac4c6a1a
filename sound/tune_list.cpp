#include "sound/tune_list.h"

#include <cstdio>
#include <cstring>

#include "pc/dos.h"

namespace cgapiano {

char (&TuneNameTable)[TUNE_NAME_ENTRIES][TUNE_NAME_BYTES] = program_state.tune_names;
std::int16_t& TuneCount = program_state.tune_count;
const char* const BuiltInTuneNames[BUILT_IN_NAMES] = {
    "DANUBE", "TAVINO", "FERILA", "MEXICO", "QUELIS", "STARS", "LUP", "BUG", "WEASEL",
};

namespace {
constexpr std::uint8_t ORDINARY_FILES = 0;

void set_entry(int index, const char* name) {
  // A name always keeps its terminating zero, whatever the search returned.
  std::strncpy(TuneNameTable[index], name, TUNE_NAME_BYTES - 1);
  TuneNameTable[index][TUNE_NAME_BYTES - 1] = 0;
}
}  // namespace

std::int16_t build_tune_list(const char* extension) {
  std::memset(TuneNameTable, 0, sizeof TuneNameTable);
  TuneCount = BUILT_IN_NAMES;
  for (int i = 0; i < BUILT_IN_NAMES; ++i) set_entry(i, BuiltInTuneNames[i]);
  char pattern[16];
  std::snprintf(pattern, sizeof pattern, "*.%s", extension);
  pc::FindData found;
  for (int error = pc::dos_find_first(pattern, ORDINARY_FILES, found);
       error == 0 && TuneCount < TUNE_NAME_ENTRIES; error = pc::dos_find_next(found)) {
    set_entry(TuneCount, found.name);
    ++TuneCount;
  }
  return TuneCount;
}

}  // namespace cgapiano
