// The desktop program's command line: its options as one table, the tune file or folder it
// starts in, and the lines it answers with. No SDL inside, so that it is tested on its own.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cgapiano::sdl {

struct CommandLine {
  enum class Action { Run, Help, Version, Fail };
  Action action = Action::Run;
  std::string start;   // FILE.SND or FOLDER as given; empty for the working directory
  std::string record;  // --record: the file the notes played go to, as given
  std::string error;   // for Fail: the one line to write on standard error, newline included
};

// One option: what --help says of it and what it does to the command line.
struct Option {
  std::string_view name;   // "--help"
  std::string_view value;  // the value's name ("FILE") for an option that takes one, else empty
  std::string_view help;   // its line in --help
  void (*take)(CommandLine& line, std::string_view value);
};

// Every option the program knows, in the order --help lists them.
std::span<const Option> options();

// The arguments after the program's name, left to right: --help or --version ends the reading
// at once (the first one wins), and so does the first mistake; "--" ends the options.
CommandLine parse_command_line(std::span<const char* const> args);

std::string help_text();
std::string version_text();

// A name as our messages show it, in single quotes: control bytes, bytes that are not UTF-8, C1
// controls, the quote and the backslash escaped, so that no name can split or colour a line.
std::string quote_name(std::string_view name);

// Makes the folder of `start` (the folder itself, or the folder a file is in) the working
// directory, after checking that the file can be read and the folder listed. Returns an empty
// string, or the one line saying why not (nothing is changed then).
std::string enter_start_folder(const std::string& start);

}  // namespace cgapiano::sdl
