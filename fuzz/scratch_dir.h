// One scratch directory per fuzzing process, made on first use and removed at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace cgapiano::fuzzing {

inline void enter_scratch_dir() {
  // A plain array, so it still holds the name when the exit handler runs.
  static char path[] = "/tmp/cgapiano-fuzz-XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(path)) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    });
    return true;
  }();
  (void)made;
  if (chdir(path) != 0) std::abort();
}

}  // namespace cgapiano::fuzzing
