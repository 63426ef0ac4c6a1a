#include "host/sdl/main_options.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cgapiano_version.h"

namespace cgapiano::sdl {

namespace {

constexpr std::string_view SEE_HELP = " (see 'cgapiano --help')\n";

void take_record(CommandLine& line, std::string_view file);

constexpr std::array OPTIONS = {
    Option{"--help", "", "show this help and exit",
           [](CommandLine& line, std::string_view) { line.action = CommandLine::Action::Help; }},
    Option{"--version", "", "show the version and exit",
           [](CommandLine& line, std::string_view) { line.action = CommandLine::Action::Version; }},
    Option{"--record", "FILE", "write the notes played to FILE as an SND tune at the end",
           [](CommandLine& line, std::string_view file) { take_record(line, file); }},
};

CommandLine failed(std::string line) {
  CommandLine c;
  c.action = CommandLine::Action::Fail;
  c.error = "cgapiano: " + std::move(line);
  return c;
}

const Option* find_option(std::string_view name) {
  for (const Option& o : OPTIONS)
    if (o.name == name) return &o;
  return nullptr;
}

// The length of the UTF-8 sequence at the start of `s` that is a printable character (not a C1
// control, not an overlong form or a surrogate), or 0.
std::size_t printable_utf8(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (b(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c <= 0x9F) return 0;
  return n;
}

void take_record(CommandLine& line, std::string_view file) {
  const auto fail = [&](const std::string& why) {
    line.action = CommandLine::Action::Fail;
    line.error = "cgapiano: " + why + std::string(SEE_HELP);
  };
  if (file.empty())
    fail("option '--record' needs a FILE");
  else if (!line.record.empty())
    fail("one recording only; " + quote_name(file) + " is one more");
  else
    line.record = std::string(file);
}

std::string error_line(std::string_view what, const std::string& name, int err) {
  return "cannot open " + std::string(what) + quote_name(name) + ": " + std::strerror(err) + "\n";
}

}  // namespace

std::span<const Option> options() {
  return OPTIONS;
}

CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine line;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      // An empty name would mean the working directory; it names nothing that can be opened.
      if (arg.empty()) return failed(error_line("", "", ENOENT));
      if (!line.start.empty())
        return failed("one tune file or folder only; " + quote_name(arg) + " is one more" +
                      std::string(SEE_HELP));
      line.start = arg;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Option* option = arg.starts_with("--") ? find_option(name) : nullptr;
    if (!option) return failed("unknown option " + quote_name(name) + std::string(SEE_HELP));
    std::string_view value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos)
        return failed("option " + quote_name(name) + " takes no value" + std::string(SEE_HELP));
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return failed("option " + quote_name(name) + " needs a " + std::string(option->value) +
                    std::string(SEE_HELP));
    }
    option->take(line, value);
    if (line.action != CommandLine::Action::Run) return line;
  }
  return line;
}

std::string help_text() {
  std::string text =
      "Usage: cgapiano [OPTION]... [FILE.SND | FOLDER]\n"
      "A piano played with the mouse, in the manner of the IBM PC under MS-DOS: a CGA\n"
      "screen in four shades and square waves on the PC speaker.\n"
      "\n"
      "The tune menu lists the built-in tunes, then the .SND tune files of FOLDER, of\n"
      "the folder FILE.SND is in, or of the working directory when neither is given.\n"
      "\n";
  for (const Option& o : OPTIONS) {
    std::string left = "  " + std::string(o.name);
    if (!o.value.empty()) left += " " + std::string(o.value);
    left.resize(std::max<std::size_t>(left.size() + 2, 20), ' ');
    text += left + std::string(o.help) + "\n";
  }
  text +=
      "\n"
      "Exit status: 0 when the piano ends (its Exit, the window closed, Ctrl+C or a\n"
      "signal); 1 when its output or its recording cannot be written; 2 when the\n"
      "command line is wrong, FILE.SND or FOLDER cannot be opened, or the recording's\n"
      "FILE could never be written.\n"
      "\n"
      "The piano's keys, its tune files and its environment: man 6 cgapiano\n";
  return text;
}

std::string version_text() {
  return "cgapiano " + std::string(CGAPIANO_VERSION) + "\n";
}

std::string quote_name(std::string_view name) {
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? printable_utf8(name.substr(i)) : 0; n > 0) {
      out += name.substr(i, n);
      i += n;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++i;
    }
  }
  return out + "'";
}

std::string enter_start_folder(const std::string& start) {
  struct stat st {};
  if (stat(start.c_str(), &st) != 0) return "cgapiano: " + error_line("", start, errno);
  std::string folder = start;
  std::string what;
  if (S_ISREG(st.st_mode)) {
    // Not blocking: a FIFO put in the file's place meanwhile must not hang the start.
    const int fd = open(start.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cgapiano: " + error_line("", start, errno);
    close(fd);
    folder = std::filesystem::path(start).parent_path().string();
    if (folder.empty()) folder = ".";
    what = "the folder of ";
  } else if (!S_ISDIR(st.st_mode)) {
    return "cgapiano: " + quote_name(start) + " is neither a tune file nor a folder\n";
  }
  // The menu lists the folder's files: one that cannot be listed would show none, unsaid.
  DIR* listing = opendir(folder.c_str());
  if (!listing) return "cgapiano: " + error_line(what, start, errno);
  closedir(listing);
  if (chdir(folder.c_str()) != 0) return "cgapiano: " + error_line(what, start, errno);
  return "";
}

}  // namespace cgapiano::sdl
