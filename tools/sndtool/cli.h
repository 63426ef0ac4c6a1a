// The sndtool command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cgapiano::sndtool {

inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_FAILED = 1;  // a file could not be read, written or understood
inline constexpr int STATUS_USAGE = 2;

// `args` without the program's name.
int run_sndtool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cgapiano::sndtool
