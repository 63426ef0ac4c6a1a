#include "tools/sndtool/info.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "data/tunes.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/pitch.h"
#include "tools/sndtool/snd_stream.h"
#include "tools/sndtool/timeline.h"

namespace cgapiano::sndtool {

namespace {

constexpr double HEARING_LIMIT_HZ = 20000;
constexpr int LOWEST_KEYED = 64, HIGHEST_KEYED = 4096;

std::string fixed(double v, int decimals) {
  char s[32];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string record_list(const std::vector<std::size_t>& records, std::size_t count) {
  constexpr std::size_t SHOWN = 6;
  std::string s = count == 1 ? "record " : "records ";
  for (std::size_t i = 0; i < records.size() && i < SHOWN; ++i)
    s += (i ? ", " : "") + std::to_string(records[i]);
  if (count > SHOWN) s += " and " + std::to_string(count - SHOWN) + " more";
  return s;
}

std::string hex_word(std::int16_t w) {
  char s[16];
  const auto u = static_cast<std::uint16_t>(w);
  std::snprintf(s, sizeof s, "%02X %02Xh", u & 0xFF, u >> 8);
  return s;
}

struct Found {
  std::vector<std::size_t> records;  // the first FINDING_RECORDS_KEPT
  std::size_t count = 0;
};

class Findings {
 public:
  void add(const std::string& kind, std::size_t record) {
    Found& f = by_kind_[kind];
    if (f.records.size() < FINDING_RECORDS_KEPT) f.records.push_back(record);
    ++f.count;
  }
  const Found* of(const std::string& kind) const {
    auto it = by_kind_.find(kind);
    return it == by_kind_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Found> by_kind_;
};

void describe_records(std::int16_t first_negative, const Findings& f, std::vector<Finding>& out) {
  const auto say = [&](const char* kind, const std::string& what) {
    if (const Found* found = f.of(kind))
      out.push_back({kind, found->records,
                     what + " (" + record_list(found->records, found->count) + ").", found->count});
  };
  const auto count = [&](const char* kind) { return f.of(kind) ? f.of(kind)->count : 0; };
  if (count("zero-frequency"))
    say("zero-frequency", plural(count("zero-frequency"), "note has", "notes have") +
                              " frequency 0: the piano keeps silent for " +
                              (count("zero-frequency") == 1 ? "its duration" : "their durations"));
  if (count("negative")) {
    const std::int16_t n = first_negative;
    say("negative", plural(count("negative"), "frequency word is", "frequency words are") +
                        " 32768 or more, which the piano reads as negative (" + hex_word(n) +
                        " is " + std::to_string(n) + " and sounds at " +
                        fixed(speaker_hertz(n), 1) + " Hz); no key is marked for " +
                        (count("negative") == 1 ? "it" : "them"));
  }
  if (count("no-key"))
    say("no-key", plural(count("no-key"), "note lies", "notes lie") + " outside 64..4096 Hz: " +
                      (count("no-key") == 1 ? "it sounds" : "they sound") +
                      " but no key is marked");
  if (count("inaudible"))
    say("inaudible", plural(count("inaudible"), "note sounds", "notes sound") +
                         " above 20 kHz, too high to hear");
  if (count("zero-duration"))
    say("zero-duration", plural(count("zero-duration"), "note lasts", "notes last") +
                             " 0 ticks: the piano sounds " +
                             (count("zero-duration") == 1 ? "it" : "them") + " for no time");
}

// `last` numbers the last record, 0 when there is none; `last_frequency` is its frequency.
void describe_ending(const Reading& reading, std::size_t last, std::int16_t last_frequency,
                     std::vector<Finding>& out) {
  if (reading.file_bytes == 0) {
    out.push_back({"empty", {}, "The file is empty: the piano plays nothing.", 0});
    return;
  }
  switch (reading.ending) {
    case Ending::FileEnd:
      break;
    case Ending::EndWord: {
      std::string where = last == 0 ? "The file starts with the end word FF FFh, so nothing plays"
                                    : "The end word FF FFh at byte " +
                                          std::to_string(reading.end_offset) + " ends the tune";
      if (reading.end_offset + 1 == reading.file_bytes)
        where += " (a last single byte FFh reads as the end word)";
      if (reading.unread_bytes > 0)
        where += "; " + plural(reading.unread_bytes, "byte after it is", "bytes after it are") +
                 " not read";
      if (reading.unread_bytes > 0 || last == 0 || reading.end_offset + 1 == reading.file_bytes)
        out.push_back({"end-word", {}, where + ".", 0});
      break;
    }
    case Ending::NoDuration:
      out.push_back({"no-duration",
                     {last},
                     "The file ends inside the last record: its duration byte is missing, so "
                     "the piano marks its key and sounds it for no time, then stops (record " +
                         std::to_string(last) + ").",
                     1});
      break;
    case Ending::OddByte: {
      const std::int16_t f = last_frequency;
      out.push_back({"odd-byte",
                     {last},
                     "One byte (" + hex_word(f).substr(0, 2) +
                         "h) is left over at the end: the piano reads it as the frequency " +
                         std::to_string(f) + ", which shows on no key, sounds it for no time, " +
                         "then stops (record " + std::to_string(last) + ").",
                     1});
      break;
    }
  }
}

int key_order(const std::string& name) {
  static const char* const NAMES[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};
  const std::string letters = name.substr(0, name.size() - 1);
  int s = 0;
  while (s < 12 && letters != NAMES[s]) ++s;
  return (name.back() - '0') * 12 + s;
}

}  // namespace

namespace {

// The summary of records given one by one, in order.
class Summarizer {
 public:
  explicit Summarizer(const std::string& name) { s_.name = name; }

  // `odd_byte`: the record is the byte left over at the end, which is said on its own.
  void add(const Record& r, bool odd_byte) {
    const std::size_t number = ++s_.records;
    last_frequency_ = r.frequency;
    if (r.duration > 0) s_.ticks += r.duration;
    if (r.duration == 0) f_.add("zero-duration", number);
    if (r.frequency == 0) f_.add("zero-frequency", number);
    if (r.frequency == 0 || r.frequency == REST_FREQUENCY) {
      ++s_.rests;
      return;
    }
    ++s_.notes;
    if (r.frequency < 0 && !odd_byte) {
      if (!f_.of("negative")) first_negative_ = r.frequency;
      f_.add("negative", number);
    } else if (r.frequency >= 0 && (r.frequency < LOWEST_KEYED || r.frequency > HIGHEST_KEYED)) {
      f_.add("no-key", number);
    }
    const Pitch p{r.frequency, speaker_hertz(r.frequency), key_name(r.frequency)};
    if (p.key && std::find(s_.keys.begin(), s_.keys.end(), *p.key) == s_.keys.end())
      s_.keys.push_back(*p.key);
    if (p.hertz > HEARING_LIMIT_HZ) f_.add("inaudible", number);
    // A note of no time, or one too high to hear, is not heard at all.
    if (r.duration <= 0 || p.hertz > HEARING_LIMIT_HZ) return;
    if (!s_.lowest || p.hertz < s_.lowest->hertz) s_.lowest = p;
    if (!s_.highest || p.hertz > s_.highest->hertz) s_.highest = p;
  }

  // `ending` says how the file ended; its records are not looked at.
  Summary finish(const Reading& ending, pc::Nanos length) {
    s_.bytes = ending.file_bytes;
    std::sort(s_.keys.begin(), s_.keys.end(), [](const std::string& a, const std::string& b) {
      return key_order(a) < key_order(b);
    });
    s_.seconds = static_cast<double>(length) / 1e9;
    describe_records(first_negative_, f_, s_.findings);
    describe_ending(ending, s_.records, last_frequency_, s_.findings);
    return s_;
  }

 private:
  Summary s_;
  Findings f_;
  std::int16_t first_negative_ = 0, last_frequency_ = 0;
};

}  // namespace

Summary summarize(const Reading& reading, const std::string& name) {
  Summarizer s(name);
  for (std::size_t i = 0; i < reading.records.size(); ++i)
    s.add(reading.records[i], reading.ending == Ending::OddByte && i + 1 == reading.records.size());
  return s.finish(reading, play_records(reading.records).end);
}

Summary summarize_stream(SndStream& stream, const std::string& name) {
  Summarizer s(name);
  const pc::Nanos length = play_length([&](Record& r) {
    if (!stream.next(r)) return false;
    // The stream knows its ending by the time it hands out the last record.
    s.add(r, stream.ending().ending == Ending::OddByte);
    return true;
  });
  return s.finish(stream.ending(), length);
}

bool summarize_file(const std::string& path, Summary& summary, std::string& error) {
  int fd = -1;
  if (!open_input(path, fd, error)) return false;
  SndStream stream(fd);
  summary = summarize_stream(stream, path);
  ::close(fd);
  if (stream.error() == 0) return true;
  error = shown_name(path) + ": cannot read: " + std::strerror(stream.error());
  return false;
}

namespace {

std::string pitch_text(const Pitch& p) {
  return std::to_string(p.frequency) + " Hz (sounds at " + fixed(p.hertz, 2) + " Hz), " +
         (p.key ? "key " + *p.key : std::string("no key"));
}

}  // namespace

std::string info_text(const Summary& s) {
  std::string out = shown_name(s.name) + ": " + plural(s.bytes, "byte", "bytes") + ", " +
                    plural(s.records, "record", "records") + "\n";
  out += "  " + plural(s.notes, "note", "notes") + ", " + plural(s.rests, "rest", "rests") + "\n";
  out += "  length " + plural(static_cast<std::size_t>(s.ticks), "tick", "ticks") + ", " +
         fixed(s.seconds, 2) + " seconds\n";
  if (s.lowest) {
    out += "  lowest  " + pitch_text(*s.lowest) + "\n";
    out += "  highest " + pitch_text(*s.highest) + "\n";
  }
  if (!s.keys.empty()) {
    out += "  keys   ";
    for (const std::string& k : s.keys) out += " " + k;
    out += "\n";
  }
  for (const Finding& f : s.findings) out += "  note: " + f.message + "\n";
  return out;
}

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", u);
      out += e;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_pitch(const std::optional<Pitch>& p) {
  if (!p) return "null";
  return "{\"frequency\": " + std::to_string(p->frequency) + ", \"hertz\": " + fixed(p->hertz, 3) +
         ", \"key\": " + (p->key ? json_string(*p->key) : "null") + "}";
}

}  // namespace

std::string info_json(const std::vector<Summary>& summaries) {
  std::string out = "[";
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    const Summary& s = summaries[i];
    out += i ? ",\n {" : "{";
    out += "\"file\": " + json_string(s.name) + ", \"bytes\": " + std::to_string(s.bytes) +
           ", \"records\": " + std::to_string(s.records) +
           ", \"notes\": " + std::to_string(s.notes) + ", \"rests\": " + std::to_string(s.rests) +
           ", \"ticks\": " + std::to_string(s.ticks) + ", \"seconds\": " + fixed(s.seconds, 4) +
           ",\n  \"lowest\": " + json_pitch(s.lowest) +
           ",\n  \"highest\": " + json_pitch(s.highest) + ",\n  \"keys\": [";
    for (std::size_t k = 0; k < s.keys.size(); ++k) out += (k ? ", " : "") + json_string(s.keys[k]);
    out += "],\n  \"findings\": [";
    for (std::size_t k = 0; k < s.findings.size(); ++k) {
      const Finding& f = s.findings[k];
      out += std::string(k ? ",\n   " : "\n   ") + "{\"kind\": " + json_string(f.kind) +
             ", \"records\": [";
      for (std::size_t r = 0; r < f.records.size(); ++r)
        out += (r ? ", " : "") + std::to_string(f.records[r]);
      out += "], \"count\": " + std::to_string(f.count) +
             ", \"message\": " + json_string(f.message) + "}";
    }
    out += "]}";
  }
  return out + "]\n";
}

}  // namespace cgapiano::sndtool
