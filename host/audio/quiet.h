// The sound libraries' own lines on standard error, kept off it: the program says what matters
// in one line of its own.
#pragma once

namespace cgapiano::out {

// Call before a library is first used and again once it is loaded; costs next to nothing.
void keep_libraries_quiet();

}  // namespace cgapiano::out
