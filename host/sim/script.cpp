#include "host/sim/script.h"

#include <charconv>
#include <cstdint>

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

// Seconds with up to nine decimals, read exactly into nanoseconds.
bool parse_seconds(std::string_view s, pc::Nanos& ns) {
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if (whole.empty() || whole.size() > 9 || frac.size() > 9) return false;
  if (dot != std::string_view::npos && frac.empty()) return false;
  pc::Nanos w = 0, f = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return false;
    w = w * 10 + static_cast<pc::Nanos>(c - '0');
  }
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = i < frac.size() ? frac[i] : '0';
    if (c < '0' || c > '9') return false;
    f = f * 10 + static_cast<pc::Nanos>(c - '0');
  }
  ns = w * 1000000000ull + f;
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

bool fail(std::string& error, int line, std::string_view what) {
  error = "line " + std::to_string(line) + ": " + std::string(what);
  return false;
}

}  // namespace

bool parse_script(std::string_view text, Script& script, std::string& error) {
  script = Script{};
  int line_number = 0;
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
    if (word != "at") {
      if (timed_seen) return fail(error, line_number, "setup line after timed lines");
      const std::string_view value = trim(rest);
      if (word == "adapter") {
        if (value == "cga")
          script.config.equipment = 0x0020;
        else if (value == "mono")
          script.config.equipment = 0x0030;
        else if (value == "own")
          script.config.equipment = 0x0000;
        else
          return fail(error, line_number, "adapter must be cga, mono or own");
      } else if (word == "mouse") {
        if (value == "ok")
          script.config.mouse = pc::MouseKind::Ok;
        else if (value == "none")
          script.config.mouse = pc::MouseKind::None;
        else if (value == "iret")
          script.config.mouse = pc::MouseKind::Iret;
        else if (value == "silent")
          script.config.mouse = pc::MouseKind::Silent;
        else
          return fail(error, line_number, "mouse must be ok, none, iret or silent");
      } else if (word == "clock") {
        if (!parse_clock(value, script.config.start_hundredths))
          return fail(error, line_number, "clock must be HH:MM:SS.hh");
      } else {
        return fail(error, line_number, "unknown command '" + std::string(word) + "'");
      }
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
    std::string_view args = rest;
    // Comments end the line except in text that is typed, where "#" is a character.
    if (command != "type")
      if (const std::size_t hash = args.find('#'); hash != std::string_view::npos)
        args = args.substr(0, hash);
    if (command == "move" || command == "mickeys") {
      e.command = command == "move" ? Command::Move : Command::Mickeys;
      if (!parse_int(next_word(args), e.a) || !parse_int(next_word(args), e.b) ||
          !trim(args).empty())
        return fail(error, line_number, std::string(command) + " needs two whole numbers");
    } else if (command == "down" || command == "up") {
      e.command = command == "down" ? Command::Down : Command::Up;
      if (!parse_button(trim(args), e.a, command == "up"))
        return fail(error, line_number, "button must be left, right or middle");
    } else if (command == "type") {
      e.command = Command::Type;
      std::string_view typed = args;
      if (!typed.empty() && typed.back() == '\r') typed.remove_suffix(1);
      if (typed.empty()) return fail(error, line_number, "type needs text");
      e.text = std::string(typed);
    } else if (command == "key") {
      e.command = Command::Key;
      if (!parse_key(trim(args), e.a, e.b)) return fail(error, line_number, "unknown key name");
    } else if (command == "pointer") {
      e.command = Command::Pointer;
      if (!trim(args).empty()) return fail(error, line_number, "pointer takes nothing");
    } else if (command == "snap") {
      e.command = Command::Snap;
      e.text = std::string(trim(args));
      if (e.text.empty()) return fail(error, line_number, "snap needs a file name");
    } else if (command == "end") {
      e.command = Command::End;
      if (!trim(args).empty()) return fail(error, line_number, "end takes nothing");
      script.has_end = true;
    } else {
      return fail(error, line_number, "unknown command '" + std::string(command) + "'");
    }
    script.events.push_back(std::move(e));
  }
  return true;
}

}  // namespace cgapiano::sim
