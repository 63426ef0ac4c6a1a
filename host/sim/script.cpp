#include "host/sim/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "host/sim/shown_text.h"
#include "pc/host.h"
#include "pc/keycodes.h"

namespace cgapiano::sim {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Splits off the first word; `rest` keeps what follows the single space after it.
std::string_view next_word(std::string_view& s) {
  s = trim(s);
  const std::size_t end = s.find_first_of(" \t");
  const std::string_view word = s.substr(0, end);
  s = end == std::string_view::npos ? std::string_view() : s.substr(end + 1);
  return word;
}

bool parse_int(std::string_view s, int& value) {
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  const auto [p, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && p == end;
}

// Seconds, read exactly into nanoseconds; decimals past the ninth round to the nearest one.
bool parse_seconds(std::string_view s, pc::Nanos& ns) {
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if (whole.empty() || whole.size() > 9) return false;
  if (dot != std::string_view::npos && frac.empty()) return false;
  pc::Nanos w = 0, f = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return false;
    w = w * 10 + static_cast<pc::Nanos>(c - '0');
  }
  for (const char c : frac)
    if (c < '0' || c > '9') return false;
  for (std::size_t i = 0; i < 9; ++i)
    f = f * 10 + static_cast<pc::Nanos>(i < frac.size() ? frac[i] - '0' : 0);
  ns = w * 1000000000ull + f + (frac.size() > 9 && frac[9] >= '5' ? 1 : 0);
  return true;
}

bool parse_clock(std::string_view s, std::uint32_t& hundredths) {
  // HH:MM:SS.hh
  if (s.size() != 11 || s[2] != ':' || s[5] != ':' || s[8] != '.') return false;
  int v[4];
  const std::string_view parts[4] = {s.substr(0, 2), s.substr(3, 2), s.substr(6, 2),
                                     s.substr(9, 2)};
  for (int i = 0; i < 4; ++i) {
    for (const char c : parts[i])
      if (c < '0' || c > '9') return false;
    parse_int(parts[i], v[i]);
  }
  if (v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
  hundredths = static_cast<std::uint32_t>(((v[0] * 60 + v[1]) * 60 + v[2]) * 100 + v[3]);
  return true;
}

bool parse_button(std::string_view s, int& bits, bool none_means_all) {
  if (s.empty()) {
    bits = none_means_all ? 7 : pc::BUTTON_LEFT;
    return true;
  }
  if (s == "left")
    bits = pc::BUTTON_LEFT;
  else if (s == "right")
    bits = pc::BUTTON_RIGHT;
  else if (s == "middle")
    bits = pc::BUTTON_MIDDLE;
  else
    return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_key(std::string_view s, int& ascii, int& scan) {
  if (s.size() == 4 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    const int hi = hex_digit(s[2]), lo = hex_digit(s[3]);
    if (hi < 0 || lo < 0) return false;
    ascii = hi * 16 + lo;
    scan = 0;
    return true;
  }
  const int k = pc::dos_key_index(s);
  if (k < 0) return false;
  ascii = pc::DOS_KEYS[k].ascii;
  scan = pc::DOS_KEYS[k].scan;
  return true;
}

bool fail(std::string& error, std::uint64_t line, std::string_view what) {
  error = "line " + std::to_string(line) + ": " + std::string(what);
  return false;
}

std::string unknown_command(std::string_view word) {
  return "unknown command '" + shown_text(word) + "'";
}

// One setup line, its first word and the rest; false with `why` set when it cannot be read.
bool parse_setup(std::string_view word, std::string_view value, Script& script, std::string& why) {
  pc::Config& config = script.config;
  if (word == "adapter") {
    if (value == "cga")
      config.equipment = 0x0020;
    else if (value == "mono")
      config.equipment = 0x0030;
    else if (value == "own")
      config.equipment = 0x0000;
    else
      why = "adapter must be cga, mono or own";
  } else if (word == "mouse") {
    if (value == "ok")
      config.mouse = pc::MouseKind::Ok;
    else if (value == "none")
      config.mouse = pc::MouseKind::None;
    else if (value == "iret")
      config.mouse = pc::MouseKind::Iret;
    else if (value == "silent")
      config.mouse = pc::MouseKind::Silent;
    else
      why = "mouse must be ok, none, iret or silent";
  } else if (word == "clock") {
    if (!parse_clock(value, config.start_hundredths)) why = "clock must be HH:MM:SS.hh";
  } else if (word == "input") {
    if (value == "direct" || value == "queued")
      script.queued_input = value == "queued";
    else
      why = "input must be direct or queued";
  } else if (word == "record") {
    if (value.empty())
      why = "record needs a file name";
    else if (!script.record.empty())
      why = "record is given twice";
    else
      script.record = std::string(value);
  } else {
    why = unknown_command(word);
  }
  return why.empty();
}

// One to three bytes in hex, such as "90 3C 64".
bool parse_midi(std::string_view args, std::string& bytes) {
  bytes.clear();
  for (std::string_view word = next_word(args); !word.empty(); word = next_word(args)) {
    if (word.size() != 2 || bytes.size() == 3) return false;
    const int hi = hex_digit(word[0]), lo = hex_digit(word[1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return !bytes.empty();
}

// The command of a timed line and its arguments, into `e`.
bool parse_command(std::string_view command, std::string_view args, const Script& script, Event& e,
                   std::string& why) {
  // Comments end the line except in text that is typed, where "#" is a character.
  if (command != "type")
    if (const std::size_t hash = args.find('#'); hash != std::string_view::npos)
      args = args.substr(0, hash);
  if (command == "move" || command == "mickeys") {
    e.command = command == "move" ? Command::Move : Command::Mickeys;
    if (!parse_int(next_word(args), e.a) || !parse_int(next_word(args), e.b) || !trim(args).empty())
      why = std::string(command) + " needs two whole numbers";
  } else if (command == "down" || command == "up") {
    e.command = command == "down" ? Command::Down : Command::Up;
    if (!parse_button(trim(args), e.a, command == "up"))
      why = "button must be left, right or middle";
  } else if (command == "type") {
    e.command = Command::Type;
    std::string_view typed = args;
    if (!typed.empty() && typed.back() == '\r') typed.remove_suffix(1);
    if (typed.empty()) why = "type needs text";
    e.text = std::string(typed);
  } else if (command == "key") {
    e.command = Command::Key;
    if (!parse_key(trim(args), e.a, e.b)) why = "unknown key name";
  } else if (command == "midi") {
    e.command = Command::Midi;
    if (!script.queued_input)
      why = "midi needs the setup line 'input queued'";
    else if (!parse_midi(args, e.text))
      why = "midi needs one to three bytes in hex, such as 90 3C 64";
  } else if (command == "pointer" || command == "end") {
    e.command = command == "end" ? Command::End : Command::Pointer;
    if (!trim(args).empty()) why = std::string(command) + " takes nothing";
  } else if (command == "snap") {
    e.command = Command::Snap;
    e.text = std::string(trim(args));
    if (e.text.empty()) why = "snap needs a file name";
  } else {
    why = unknown_command(command);
  }
  return why.empty();
}

}  // namespace

bool read_script_file(const std::string& path, std::string& text, std::string& error) {
  const auto refuse = [&](int fd, const std::string& why) {
    if (fd >= 0) ::close(fd);
    error = path + ": " + why;
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(-1, std::string("cannot be read: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return refuse(fd, std::string("cannot be read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return refuse(fd, "is a directory, not a script");
  const std::string too_large =
      "larger than " + std::to_string(MAX_SCRIPT_BYTES >> 20) + " MiB, more than a script may be";
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > MAX_SCRIPT_BYTES)
    return refuse(fd, too_large);
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(fd, std::string("cannot be read: ") + std::strerror(errno));
    // Pipes and devices do not tell their size beforehand.
    if (text.size() + static_cast<std::size_t>(n) > MAX_SCRIPT_BYTES) return refuse(fd, too_large);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool parse_script(std::string_view text, Script& script, std::string& error) {
  script = Script{};
  std::uint64_t line_number = 0;
  bool timed_seen = false;
  pc::Nanos last_time = 0;
  while (!text.empty() || line_number == 0) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++line_number;
    if (const std::size_t hash = line.find('#');
        hash != std::string_view::npos && !trim(line).starts_with("at ")) {
      line = line.substr(0, hash);
    }
    if (trim(line).empty()) {
      if (text.empty()) break;
      continue;
    }
    std::string_view rest = line;
    const std::string_view word = next_word(rest);
    std::string why;
    if (word != "at") {
      if (timed_seen) return fail(error, line_number, "setup line after timed lines");
      if (!parse_setup(word, trim(rest), script, why)) return fail(error, line_number, why);
      continue;
    }
    timed_seen = true;
    Event e;
    e.line = line_number;
    if (!parse_seconds(next_word(rest), e.at))
      return fail(error, line_number, "time must be seconds, such as 1.5");
    if (e.at < last_time) return fail(error, line_number, "time goes backwards");
    last_time = e.at;
    const std::string_view command = next_word(rest);
    if (!parse_command(command, rest, script, e, why)) return fail(error, line_number, why);
    if (e.command == Command::End) script.has_end = true;
    script.events.push_back(std::move(e));
  }
  return true;
}

}  // namespace cgapiano::sim
