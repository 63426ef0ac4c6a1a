#include "tools/sndtool/notation.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include "data/keys.h"
#include "data/tunes.h"
#include "host/sim/shown_text.h"
#include "tools/sndtool/pitch.h"

namespace cgapiano::sndtool {

namespace {

constexpr int NOTES_PER_LINE = 8;
constexpr int MAX_DURATION = 255;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Semitone of a natural note letter, or -1.
int letter_semitone(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    case 'B':
      return 11;
    default:
      return -1;
  }
}

class Parser {
 public:
  Parser(std::string_view source, Parsed& out) : source_(source), out_(out) {}

  // False after an error, which is then in out_.error.
  bool token(std::string_view t, std::uint64_t line, std::uint64_t column) {
    const std::size_t slash = t.find('/');
    if (slash == std::string_view::npos) return fail(line, column, "missing duration in", t);
    const std::string_view pitch = t.substr(0, slash), ticks = t.substr(slash + 1);
    const std::uint64_t ticks_column = column + slash + 1;
    if (ticks.empty()) return fail(line, column, "missing duration in", t);
    if (slash == 0) return fail(line, column, "missing note in", t);
    if (!all_digits(ticks)) return fail(line, ticks_column, "bad duration", ticks);
    if (ticks.size() > 3 || std::stoi(std::string(ticks)) > MAX_DURATION)
      return fail(line, ticks_column, "duration out of 0..255:", ticks);
    Record r;
    r.duration = std::stoi(std::string(ticks));
    if (!frequency(pitch, line, column, r.frequency)) return false;
    out_.records.push_back(r);
    return true;
  }

 private:
  bool frequency(std::string_view p, std::uint64_t line, std::uint64_t column, std::int16_t& f) {
    if (p == "R" || p == "r") {
      f = REST_FREQUENCY;
      return true;
    }
    const bool negative = p[0] == '-';
    if (is_digit(p[0]) || (negative && p.size() > 1)) {
      const std::string_view digits = negative ? p.substr(1) : p;
      if (!all_digits(digits)) return fail(line, column, "bad frequency", p);
      // Six digits already lie outside what a word holds.
      const long value = digits.size() > 6 ? 1000000 : std::stol(std::string(p));
      if (value == TUNE_END)
        return fail(line, column, "frequency -1 is the end word and cannot be a note:", p);
      if (value < -32768 || value > 32767)
        return fail(line, column, "frequency out of -32768..32767:", p);
      f = static_cast<std::int16_t>(value);
      return true;
    }
    int semitone = letter_semitone(p[0]);
    std::size_t at = 1;
    if (semitone >= 0 && at < p.size() && (p[at] == '#' || p[at] == 'b')) {
      const int shifted = semitone + (p[at] == '#' ? 1 : -1);
      // Only the five black keys of an octave have names with a sign.
      const bool black =
          shifted == 1 || shifted == 3 || shifted == 6 || shifted == 8 || shifted == 10;
      semitone = black ? shifted : -1;
      ++at;
    }
    if (semitone < 0) return fail(line, column, "unknown note", p);
    const std::string_view octave = p.substr(at);
    if (octave.empty()) return fail(line, column, "missing octave in", p);
    if (!all_digits(octave)) return fail(line, column, "unknown note", p);
    const int o = octave.size() > 2 ? 99 : std::stoi(std::string(octave));
    if (o < LOWEST_OCTAVE || o > HIGHEST_OCTAVE)
      return fail(line, column + at, "octave out of 2..8 in", p);
    f = FrequencyTable[(o - LOWEST_OCTAVE) * SEMITONES + semitone];
    return true;
  }

  bool fail(std::uint64_t line, std::uint64_t column, const char* what, std::string_view text) {
    out_.records.clear();
    out_.error = std::string(source_) + ":" + std::to_string(line) + ":" + std::to_string(column) +
                 ": " + what + " \"" + shown_text(text) + "\"";
    return false;
  }

  std::string_view source_;
  Parsed& out_;
};

std::string hex_byte(unsigned b) {
  char s[8];
  std::snprintf(s, sizeof s, "%02Xh", b & 0xFF);
  return s;
}

}  // namespace

Parsed parse_notation(std::string_view text, std::string_view source) {
  Parsed out;
  Parser parser(source, out);
  std::uint64_t line = 1, column = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      column = 1;
      ++i;
    } else if (is_space(c)) {
      ++column;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      std::size_t end = i;
      while (end < text.size() && !is_space(text[end])) ++end;
      if (!parser.token(text.substr(i, end - i), line, column)) return out;
      column += end - i;
      i = end;
    }
  }
  return out;
}

std::string note_token(const Record& record) {
  std::string pitch;
  if (record.frequency == REST_FREQUENCY)
    pitch = "R";
  else if (auto name = table_name(record.frequency))
    pitch = *name;
  else
    pitch = std::to_string(record.frequency);
  return pitch + "/" + std::to_string(record.duration < 0 ? 0 : record.duration);
}

std::string dump_notation(const Reading& reading) {
  std::string out;
  int on_line = 0;
  const auto end_line = [&] {
    if (on_line > 0) out += '\n';
    on_line = 0;
  };
  for (std::size_t i = 0; i < reading.records.size(); ++i) {
    const Record& r = reading.records[i];
    if (r.duration == NO_DURATION) {
      end_line();
      if (reading.ending == Ending::OddByte)
        out += "# One byte (" + hex_byte(static_cast<unsigned>(r.frequency)) +
               ") is left over at the end; the player reads it as frequency " +
               std::to_string(r.frequency) + " and sounds it for no time:\n";
      else
        out += "# The last record has no duration byte; the player sounds it for no time:\n";
    }
    if (on_line == NOTES_PER_LINE) end_line();
    if (on_line > 0) out += ' ';
    out += note_token(r);
    ++on_line;
  }
  end_line();
  if (reading.ending == Ending::EndWord && reading.unread_bytes > 0)
    out += "# The end word FF FFh at byte " + std::to_string(reading.end_offset) +
           " ends the tune; the " + std::to_string(reading.unread_bytes) +
           (reading.unread_bytes == 1 ? " byte after it is" : " bytes after it are") +
           " not read.\n";
  if (reading.records.empty()) out += "# Nothing to play.\n";
  return out;
}

}  // namespace cgapiano::sndtool
