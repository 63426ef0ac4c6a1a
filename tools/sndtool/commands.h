// What each of sndtool's commands does once its command line is read; the table in
// command_line.cpp names them.
#pragma once

#include <ostream>

#include "tools/sndtool/command_line.h"

namespace cgapiano::sndtool {

int run_info(const Invocation& inv, std::ostream& out, std::ostream& err);
int run_render(const Invocation& inv, std::ostream& out, std::ostream& err);
int run_make(const Invocation& inv, std::ostream& out, std::ostream& err);
int run_dump(const Invocation& inv, std::ostream& out, std::ostream& err);
// What import and export changed or left out goes to `err`, as the output may be standard output.
int run_import(const Invocation& inv, std::ostream& out, std::ostream& err);
int run_export(const Invocation& inv, std::ostream& out, std::ostream& err);

}  // namespace cgapiano::sndtool
