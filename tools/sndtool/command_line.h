// sndtool's commands and options as one table, and the one parser that reads a command line by
// it. The help, the bash completion and the manual page are made from, or checked against, what
// the table says.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cgapiano::sndtool {

enum class Opt {
  Output,
  Builtin,
  Json,
  Track,
  Channel,
  Transpose,
  Fold,
  List,
  KeepSilence,
  Help,
  Count
};
inline constexpr std::size_t OPTION_COUNT = static_cast<std::size_t>(Opt::Count);

struct OptionSpec {
  Opt id;
  char short_name;         // '\0' when there is none
  std::string_view name;   // the long name without its dashes
  std::string_view value;  // what the value is called, "" for a flag
  int low = 0, high = -1;  // the range of a number value; low > high for a value that is no number
  std::string_view help;   // one line
};

struct Invocation;
using CommandRun = int (*)(const Invocation&, std::ostream& out, std::ostream& err);

struct CommandSpec {
  std::string_view name;
  std::string_view synopsis;  // what follows the command's name in its usage line
  std::string_view summary;   // one line for the list of commands
  std::string_view about;     // a paragraph for its own help
  std::vector<Opt> options;   // besides --help, which every command takes
  CommandRun run;
};

std::span<const OptionSpec> option_table();
std::span<const CommandSpec> command_table();
const OptionSpec& option_spec(Opt id);
const CommandSpec* find_command(std::string_view name);

// A command line read by the table.
struct Invocation {
  const CommandSpec* command = nullptr;
  std::vector<std::string> operands;                            // the files, in order
  std::vector<std::string> builtins;                            // every --builtin, in order
  std::array<std::optional<std::string>, OPTION_COUNT> values;  // the last value of each option
  std::array<std::optional<int>, OPTION_COUNT> numbers;         // of those that are numbers
  std::array<bool, OPTION_COUNT> flags{};

  bool has(Opt o) const { return flags[static_cast<std::size_t>(o)]; }
  const std::optional<std::string>& value(Opt o) const {
    return values[static_cast<std::size_t>(o)];
  }
  const std::optional<int>& number(Opt o) const { return numbers[static_cast<std::size_t>(o)]; }
};

// Reads `args` after the command's name; on a mistake returns false with one line in `error`.
bool parse_command_line(const CommandSpec& command, const std::vector<std::string>& args,
                        Invocation& invocation, std::string& error);

// The one line said for a command line sndtool cannot take, pointing to the help; returns
// STATUS_USAGE. `command` may be null for a mistake before any command.
int misuse(std::ostream& err, const CommandSpec* command, const std::string& why);

std::string program_help();
std::string command_help(const CommandSpec& command);
std::string version_text();

}  // namespace cgapiano::sndtool
