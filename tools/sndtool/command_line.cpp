#include "tools/sndtool/command_line.h"

#include <algorithm>
#include <charconv>

#include "cgapiano_version.h"
#include "host/sim/shown_text.h"
#include "tools/sndtool/cli.h"
#include "tools/sndtool/commands.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

namespace {

constexpr int NO_NUMBER_LOW = 0, NO_NUMBER_HIGH = -1;

// In the order the help lists them.
const OptionSpec OPTIONS[] = {
    {Opt::Output, 'o', "output", "FILE", NO_NUMBER_LOW, NO_NUMBER_HIGH,
     "write to FILE, replaced whole or not at all (- is standard output)"},
    {Opt::Builtin, '\0', "builtin", "NAME", NO_NUMBER_LOW, NO_NUMBER_HIGH,
     "take a built-in tune in place of a file: STARTUP, EXIT or a menu tune"},
    {Opt::Json, '\0', "json", "", NO_NUMBER_LOW, NO_NUMBER_HIGH,
     "say it as JSON, one object a file"},
    {Opt::Track, '\0', "track", "N", 1, 65535, "take track N (1 is the first in the file)"},
    {Opt::Channel, '\0', "channel", "N", 1, 16, "take channel N only (10 is percussion)"},
    {Opt::Transpose, '\0', "transpose", "SEMITONES", -127, 127,
     "move every note by SEMITONES, up or (negative) down"},
    {Opt::Fold, '\0', "fold", "", NO_NUMBER_LOW, NO_NUMBER_HIGH,
     "move notes beyond the keys onto them by octaves"},
    {Opt::List, '\0', "list", "", NO_NUMBER_LOW, NO_NUMBER_HIGH,
     "list every track and channel, what it holds and the part taken, and write nothing"},
    {Opt::KeepSilence, '\0', "keep-silence", "", NO_NUMBER_LOW, NO_NUMBER_HIGH,
     "keep the silence before the first note and after the last"},
    {Opt::Help, '\0', "help", "", NO_NUMBER_LOW, NO_NUMBER_HIGH, "show this help and exit"},
};

int help_command(const Invocation&, std::ostream&, std::ostream&);

const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> table = {
      {"info",
       "[--json] FILE... | --builtin NAME...",
       "notes, length, lowest and highest key, and anything odd",
       "Says what each tune holds and what the piano will make of it: its records, notes and "
       "rests, its length as the machine's clock plays it, the lowest and highest pitch heard and "
       "the keys it marks, and anything odd (a frequency of 0, notes beyond the keys or too high "
       "to hear, the end word, a record cut off). Files are read record by record, so any size "
       "works; a finding names its first records and says how many more. A file that cannot be "
       "read is said and the rest are still read.",
       {Opt::Json, Opt::Builtin},
       run_info},
      {"render",
       "FILE | --builtin NAME -o OUT.wav",
       "the tune as the piano sounds it, a 48 kHz mono WAV file",
       "Plays the tune on the stand-in PC by the piano's own tone routine and renders the speaker "
       "as the desktop does: a band-limited square at the timer's pitch, each change on its own "
       "sample.",
       {Opt::Output, Opt::Builtin},
       run_render},
      {"make",
       "TEXT -o OUT.SND",
       "an SND file from the text notation",
       "Reads the notation (one note a token: C4/4, F#5/2, R/1, 440/3; # starts a comment) and "
       "writes the tune. A mistake is named by line and column, and nothing is written.",
       {Opt::Output},
       run_make},
      {"dump",
       "FILE | --builtin NAME [-o OUT.txt]",
       "the notation back, eight notes a line",
       "Writes what the player plays as notation that make reads back to the same notes; "
       "anything odd about the file is said in comment lines.",
       {Opt::Output, Opt::Builtin},
       run_dump},
      {"import",
       "SONG.mid -o OUT.SND | SONG.mid --list",
       "an SND tune from a standard MIDI file",
       "Reads a standard MIDI file (format 0 or 1) and keeps one voice: the highest note "
       "sounding at each moment of one part, a track's notes on one channel. Without --track or "
       "--channel it leaves percussion out and takes the part that carries the tune: one named "
       "for a melody, lead, voice or solo, otherwise the highest part that plays few chords and "
       "sounds for much of the song; one line says which it took and why. With --track alone it "
       "takes every channel of that track but percussion. The tempo map becomes clock ticks, "
       "each note's start and end rounded to the nearest tick of the running time. The silence "
       "before the first note and after the last is left out. What was changed is said on "
       "standard error.",
       {Opt::Output, Opt::Track, Opt::Channel, Opt::Transpose, Opt::Fold, Opt::List,
        Opt::KeepSilence},
       run_import},
      {"export",
       "FILE | --builtin NAME -o OUT.mid",
       "a standard MIDI file from a tune",
       "Writes a format-0 MIDI file in which one MIDI tick is one clock tick. Each note is the "
       "nearest MIDI note with a pitch bend to within half a cent of its frequency, the bend "
       "range (RPN 0) widened where two semitones cannot reach; importing the file with "
       "--keep-silence gives the same SND file back. Records a MIDI file cannot carry are "
       "named, the first few of each kind.",
       {Opt::Output, Opt::Builtin},
       run_export},
      {"help",
       "[COMMAND]",
       "this help, or a command's own",
       "Shows the commands, or what one command does and the options it takes.",
       {},
       help_command},
  };
  return table;
}

bool whole_number(std::string_view s, int low, int high, int& value) {
  const char* end = s.data() + s.size();
  const char* start = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  const auto [p, ec] = std::from_chars(start, end, value);
  return ec == std::errc{} && p == end && start != end && value >= low && value <= high;
}

bool takes(const CommandSpec& command, Opt o) {
  return o == Opt::Help ||
         std::find(command.options.begin(), command.options.end(), o) != command.options.end();
}

std::string option_name(const OptionSpec& o) {
  return "--" + std::string(o.name);
}

// How an option is written in a message: as the user wrote it.
std::string written(std::string_view arg) {
  return shown_text(arg.substr(0, arg.find('=')));
}

std::string option_usage(const OptionSpec& o) {
  std::string s = o.short_name ? std::string("-") + o.short_name + ", " : "    ";
  s += option_name(o);
  if (!o.value.empty()) s += " " + std::string(o.value);
  return s;
}

// Rows of a name and its help, the help column wrapped within 79 columns.
std::string help_lines(const std::vector<std::pair<std::string, std::string_view>>& rows) {
  constexpr std::size_t WIDTH = 79;
  std::size_t left_width = 0;
  for (const auto& r : rows) left_width = std::max(left_width, r.first.size());
  const std::size_t indent = 2 + left_width + 2;
  std::string out;
  for (const auto& [left, right] : rows) {
    std::string line = "  " + left + std::string(left_width - left.size() + 2, ' ');
    std::size_t at = 0;
    bool first_word = true;
    while (at < right.size()) {
      const std::size_t space = std::min(right.find(' ', at), right.size());
      const std::string_view word = right.substr(at, space - at);
      if (!first_word && line.size() + 1 + word.size() > WIDTH) {
        out += line + "\n";
        line = std::string(indent, ' ');
        first_word = true;
      }
      line += (first_word ? "" : " ") + std::string(word);
      first_word = false;
      at = space + 1;
    }
    out += line + "\n";
  }
  return out;
}

// A paragraph broken into lines of at most 78 columns.
std::string wrapped(std::string_view text) {
  constexpr std::size_t WIDTH = 78;
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string_view word =
        text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
    if (!line.empty() && line.size() + 1 + word.size() > WIDTH) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    at = space == std::string_view::npos ? text.size() : space + 1;
  }
  return out + line + "\n";
}

std::string built_in_line() {
  std::string s = "Built-in tunes:";
  for (const std::string& n : built_in_names()) s += " " + n;
  return s;
}

int help_command(const Invocation& inv, std::ostream& out, std::ostream& err) {
  if (inv.operands.empty()) {
    out << program_help();
    return STATUS_OK;
  }
  if (inv.operands.size() > 1) return misuse(err, inv.command, "name one command");
  const CommandSpec* c = find_command(inv.operands[0]);
  if (!c) return misuse(err, nullptr, "unknown command " + shown_text(inv.operands[0]));
  out << command_help(*c);
  return STATUS_OK;
}

}  // namespace

std::span<const OptionSpec> option_table() {
  return OPTIONS;
}

std::span<const CommandSpec> command_table() {
  return commands();
}

const OptionSpec& option_spec(Opt id) {
  for (const OptionSpec& o : OPTIONS)
    if (o.id == id) return o;
  return OPTIONS[0];  // every Opt has its row; a test reads them all
}

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

bool parse_command_line(const CommandSpec& command, const std::vector<std::string>& args,
                        Invocation& inv, std::string& error) {
  inv = Invocation{};
  inv.command = &command;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      inv.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // --name, --name=VALUE, -x, -xVALUE
    const OptionSpec* spec = nullptr;
    std::optional<std::string> attached;
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      const std::string_view name =
          std::string_view(arg).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      for (const OptionSpec& o : OPTIONS)
        if (o.name == name) spec = &o;
      if (eq != std::string::npos) attached = arg.substr(eq + 1);
    } else {
      for (const OptionSpec& o : OPTIONS)
        if (o.short_name && o.short_name == arg[1]) spec = &o;
      if (arg.size() > 2) attached = arg.substr(2);
    }
    if (!spec) {
      error = "unknown option " + written(arg);
      return false;
    }
    if (!takes(command, spec->id)) {
      error = written(arg) + " is not one of its options";
      return false;
    }
    const auto index = static_cast<std::size_t>(spec->id);
    if (spec->value.empty()) {
      if (attached) {
        error = written(arg) + " takes no value";
        return false;
      }
      inv.flags[index] = true;
      continue;
    }
    if (!attached && i + 1 == args.size()) {
      error = written(arg) + " wants " + std::string(spec->value) + " after it";
      return false;
    }
    const std::string value = attached ? *attached : args[++i];
    if (spec->low <= spec->high) {
      int n = 0;
      if (!whole_number(value, spec->low, spec->high, n)) {
        error = written(arg) + " takes a whole number from " + std::to_string(spec->low) + " to " +
                std::to_string(spec->high) + ", not \"" + shown_text(value) + "\"";
        return false;
      }
      inv.numbers[index] = n;
    }
    inv.flags[index] = true;
    inv.values[index] = value;
    if (spec->id == Opt::Builtin) inv.builtins.push_back(value);
  }
  return true;
}

int misuse(std::ostream& err, const CommandSpec* command, const std::string& why) {
  err << "sndtool: ";
  if (command) err << command->name << ": ";
  err << why << "; see 'sndtool " << (command ? std::string(command->name) + " " : "")
      << "--help'\n";
  return STATUS_USAGE;
}

std::string program_help() {
  std::string out = "Usage: sndtool COMMAND [OPTION]... [FILE]...\n";
  out += wrapped(
      "Reads, writes, describes and renders the piano's SND tune files, and turns standard MIDI "
      "files into them and back.");
  out += "\nCommands:\n";
  std::vector<std::pair<std::string, std::string_view>> rows;
  for (const CommandSpec& c : commands()) rows.push_back({std::string(c.name), c.summary});
  out += help_lines(rows);
  out += "\nOptions:\n";
  out += help_lines(
      {{"    --help", "show this help and exit"}, {"    --version", "say the version and exit"}});
  out += "\nEach command's options: sndtool help COMMAND, or sndtool COMMAND --help.\n";
  out += wrapped("A FILE of - is standard input. " + built_in_line() + ".");
  out += wrapped(
      "Exit status: 0 when all went well, 1 when a file could not be read, written or "
      "understood, 2 for a command line sndtool cannot take.");
  return out;
}

std::string command_help(const CommandSpec& c) {
  std::string out = "Usage: sndtool " + std::string(c.name) + " " + std::string(c.synopsis) + "\n";
  out += wrapped(c.about);
  out += "\nOptions:\n";
  std::vector<std::pair<std::string, std::string_view>> rows;
  for (const OptionSpec& o : OPTIONS)
    if (takes(c, o.id)) rows.push_back({option_usage(o), o.help});
  out += help_lines(rows);
  if (takes(c, Opt::Builtin)) out += "\n" + wrapped(built_in_line() + ".");
  return out;
}

std::string version_text() {
  return "sndtool (cgapiano) " CGAPIANO_VERSION "\n";
}

}  // namespace cgapiano::sndtool
