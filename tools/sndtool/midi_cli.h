// sndtool's import and export: SND tunes from MIDI files and back.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cgapiano::sndtool {

// `args` starts with the command's name. What they changed or left out goes to `err` with any
// error, since the output may be standard output. A command line they cannot take sets
// `usage_error` and returns STATUS_USAGE, for the caller to show the usage.
int run_import(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::string& usage_error);
int run_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::string& usage_error);

}  // namespace cgapiano::sndtool
