// How host file names appear to the machine: upper-case 8.3 names, or short aliases.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cgapiano::pc {

// The 8.3 form of a host name when it is one (compared without regard to case), else "".
std::string valid_short_name(std::string_view host_name);

// Gives every host name its DOS name: its own 8.3 form when that is valid and not taken, else an
// alias of the first six legal characters, "~", a number, and up to three characters of the
// extension. Names are taken in the order given; a name's own form is never taken by an alias.
std::vector<std::string> short_names(const std::vector<std::string>& host_names);

// DOS wildcard match ("*" and "?") of an 8.3 pattern against an 8.3 name, without regard to case.
bool match_pattern(std::string_view pattern, std::string_view name);

// Whether a listed file matches: its DOS name must, and the extension of its host name too, so an
// alias that kept the first three characters of "tune.sndbak" or "ODE.SND~" never makes it match
// "*.SND".
bool match_listed(std::string_view pattern, std::string_view dos_name, std::string_view host_name);

}  // namespace cgapiano::pc
