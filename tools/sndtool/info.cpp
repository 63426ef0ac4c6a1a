#include "tools/sndtool/info.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "data/tunes.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/pitch.h"
#include "tools/sndtool/snd_stream.h"
#include "tools/sndtool/tone_clock.h"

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

enum Kind { ZERO_FREQUENCY, NEGATIVE, NO_KEY, INAUDIBLE, ZERO_DURATION, KIND_COUNT };
constexpr std::string_view KIND_NAMES[KIND_COUNT] = {"zero-frequency", "negative", "no-key",
                                                     "inaudible", "zero-duration"};

class Findings {
 public:
  // How many records there are of each kind, all told.
  void set_counts(const std::size_t (&counts)[KIND_COUNT]) {
    for (int k = 0; k < KIND_COUNT; ++k) found_[k].count = counts[k];
  }
  // The kinds whose first records are still being kept.
  unsigned keeping() const { return keeping_; }
  // Keeps the record's number in the kinds of `kinds` that still keep numbers.
  void keep(unsigned kinds, std::size_t record) {
    for (int k = 0; k < KIND_COUNT; ++k) {
      if (!((kinds & keeping_) >> k & 1)) continue;
      found_[k].records.push_back(record);
      if (found_[k].records.size() == FINDING_RECORDS_KEPT) keeping_ &= ~(1u << k);
    }
  }
  const Found* of(std::string_view kind) const {
    for (int k = 0; k < KIND_COUNT; ++k)
      if (KIND_NAMES[k] == kind && found_[k].count) return &found_[k];
    return nullptr;
  }

 private:
  Found found_[KIND_COUNT];
  unsigned keeping_ = (1u << KIND_COUNT) - 1;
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

std::string record_list(const std::vector<std::size_t>& records, std::size_t count) {
  constexpr std::size_t SHOWN = 6;
  std::string s = count == 1 ? "record " : "records ";
  for (std::size_t i = 0; i < records.size() && i < SHOWN; ++i)
    s += (i ? ", " : "") + std::to_string(records[i]);
  if (count > SHOWN) s += " and " + std::to_string(count - SHOWN) + " more";
  return s;
}

namespace {

// The summary of records given one by one, in order. What depends on a frequency alone is
// worked out once a frequency, so a tune of millions of records costs little more than reading it.
class Summarizer {
 public:
  explicit Summarizer(const std::string& name) : pitches_(WORDS) { s_.name = name; }

  // Records that are not the byte left over at the end, as a stream hands them out in blocks.
  void add_block(const Record* records, std::size_t n) {
    // The clock in a local of its own stays in registers through the loop, where each record's
    // time waits on the one before.
    ToneClock clock = clock_;
    for (std::size_t i = 0; i < n; ++i) add(records[i], false, clock);
    clock_ = clock;
  }

  // `odd_byte`: the record is the byte left over at the end, which is said on its own. The work
  // a record costs has as few branches as can be, since a big file's records come in no order
  // a processor could guess.
  void add(const Record& r, bool odd_byte) { add(r, odd_byte, clock_); }

  [[gnu::always_inline]] void add(const Record& r, bool odd_byte, ToneClock& clock) {
    const std::size_t number = ++s_.records;
    const std::int16_t f = r.frequency;
    const int d = r.duration;
    last_frequency_ = f;
    clock.play(f, static_cast<std::int16_t>(d));
    s_.ticks += d > 0 ? d : 0;
    const PitchFacts& p = facts(f);
    unsigned kinds = p.kinds | (d == 0 ? 1u << ZERO_DURATION : 0u);
    if (odd_byte) {
      kinds &= ~(1u << NEGATIVE);
      odd_negative_ = f < 0;
    }
    // Counted by frequency, and the findings of each frequency added up at the end.
    ++times_[static_cast<std::uint16_t>(f)];
    zero_durations_ += d == 0;
    if (kinds & f_.keeping()) {
      if ((kinds & (1u << NEGATIVE)) && !seen_negative_) {
        first_negative_ = f;
        seen_negative_ = true;
      }
      f_.keep(kinds, number);
    }
    keys_marked_[p.key] = true;
    // A note of no time, or one too high to hear, is not heard at all; a lower pitch is a
    // longer divisor, and of two alike the first stays.
    const bool heard = p.heard && d > 0;
    if (heard && p.divisor > lowest_divisor_) {
      lowest_ = f;
      lowest_divisor_ = p.divisor;
    }
    if (heard && p.divisor < highest_divisor_) {
      highest_ = f;
      highest_divisor_ = p.divisor;
    }
  }

  // `ending` says how the file ended; its records are not looked at.
  Summary finish(const Reading& ending) {
    s_.bytes = ending.file_bytes;
    std::size_t counts[KIND_COUNT] = {};
    for (std::size_t w = 0; w < WORDS; ++w) {
      if (!times_[w]) continue;
      const PitchFacts& p = pitches_[w];
      if (p.rest) s_.rests += times_[w];
      for (int k = 0; k < KIND_COUNT; ++k)
        if (p.kinds >> k & 1) counts[k] += times_[w];
    }
    s_.notes = s_.records - s_.rests;
    counts[ZERO_DURATION] = zero_durations_;
    if (odd_negative_) --counts[NEGATIVE];
    f_.set_counts(counts);
    for (std::size_t k = 0; k < key_names_.size(); ++k)
      if (keys_marked_[k]) s_.keys.push_back(key_names_[k]);
    std::sort(s_.keys.begin(), s_.keys.end(), [](const std::string& a, const std::string& b) {
      return key_order(a) < key_order(b);
    });
    const auto pitch = [](std::int16_t f) { return Pitch{f, speaker_hertz(f), key_name(f)}; };
    if (lowest_) s_.lowest = pitch(*lowest_);
    if (highest_) s_.highest = pitch(*highest_);
    s_.seconds = static_cast<double>(clock_.now()) / 1e9;
    describe_records(first_negative_, f_, s_.findings);
    describe_ending(ending, s_.records, last_frequency_, s_.findings);
    return s_;
  }

 private:
  static constexpr std::size_t WORDS = 65536;
  static constexpr int MOST_KEYS = 64;
  static constexpr std::uint8_t NO_KEY_SLOT = MOST_KEYS;  // marks a slot nobody reads
  struct PitchFacts {
    std::uint32_t divisor = 0;  // 0 until worked out
    std::uint8_t key = 0;       // into key_names_, or NO_KEY_SLOT
    std::uint8_t kinds = 0;     // the findings this frequency makes of a note, a bit each
    bool rest = false, heard = false;
  };

  const PitchFacts& facts(std::int16_t f) {
    PitchFacts& p = pitches_[static_cast<std::uint16_t>(f)];
    if (p.divisor == 0) work_out(f, p);
    return p;
  }

  void work_out(std::int16_t f, PitchFacts& p) {
    p.key = NO_KEY_SLOT;
    p.divisor = 1;
    p.rest = f == 0 || f == REST_FREQUENCY;
    if (p.rest) {
      p.kinds = f == 0 ? 1u << ZERO_FREQUENCY : 0u;
      return;
    }
    p.divisor = speaker_divisor(f);
    const bool inaudible = speaker_hertz(f) > HEARING_LIMIT_HZ;
    p.heard = !inaudible;
    if (f < 0) p.kinds |= 1u << NEGATIVE;
    if (f >= 0 && (f < LOWEST_KEYED || f > HIGHEST_KEYED)) p.kinds |= 1u << NO_KEY;
    if (inaudible) p.kinds |= 1u << INAUDIBLE;
    if (const std::optional<std::string> name = key_name(f)) {
      auto at = std::find(key_names_.begin(), key_names_.end(), *name);
      if (at == key_names_.end()) at = key_names_.insert(at, *name);
      p.key = static_cast<std::uint8_t>(at - key_names_.begin());
    }
  }

  Summary s_;
  Findings f_;
  ToneClock clock_;
  std::vector<PitchFacts> pitches_;
  std::vector<std::size_t> times_ = std::vector<std::size_t>(WORDS);  // records of each frequency
  std::size_t zero_durations_ = 0;
  bool odd_negative_ = false, seen_negative_ = false;
  std::vector<std::string> key_names_;  // in the order first met
  bool keys_marked_[MOST_KEYS + 1] = {};
  std::optional<std::int16_t> lowest_, highest_;
  std::uint32_t lowest_divisor_ = 0, highest_divisor_ = 0xFFFFFFFFu;
  std::int16_t first_negative_ = 0, last_frequency_ = 0;
};

}  // namespace

Summary summarize(const Reading& reading, const std::string& name) {
  Summarizer s(name);
  for (std::size_t i = 0; i < reading.records.size(); ++i)
    s.add(reading.records[i], reading.ending == Ending::OddByte && i + 1 == reading.records.size());
  return s.finish(reading);
}

Summary summarize_stream(SndStream& stream, const std::string& name) {
  Summarizer s(name);
  constexpr std::size_t BLOCK = 4096;
  std::vector<Record> block(BLOCK);
  for (std::size_t n; (n = stream.next_block(block.data(), BLOCK)) > 0;) {
    s.add_block(block.data(), n - 1);
    // The stream knows its ending by the time it hands out the last record.
    s.add(block[n - 1], stream.ending().ending == Ending::OddByte);
  }
  return s.finish(stream.ending());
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
