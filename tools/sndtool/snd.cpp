#include "tools/sndtool/snd.h"

#include <cctype>

#include "data/tunes.h"
#include "sound/tune_list.h"

namespace cgapiano::sndtool {

Reading read_snd(std::string_view bytes) {
  Reading r;
  r.file_bytes = bytes.size();
  std::size_t at = 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    if (left == 1) {
      // The missing high byte reads as FFh.
      if (byte(at) == 0xFF) {
        r.ending = Ending::EndWord;
        r.end_offset = at;
        return r;
      }
      r.records.push_back({static_cast<std::int16_t>(0xFF00 | byte(at)), NO_DURATION});
      r.ending = Ending::OddByte;
      return r;
    }
    const auto frequency = static_cast<std::int16_t>(byte(at) | (byte(at + 1) << 8));
    if (frequency == TUNE_END) {
      r.ending = Ending::EndWord;
      r.end_offset = at;
      r.unread_bytes = left - 2;
      return r;
    }
    if (left == 2) {
      r.records.push_back({frequency, NO_DURATION});
      r.ending = Ending::NoDuration;
      return r;
    }
    r.records.push_back({frequency, byte(at + 2)});
    at += 3;
  }
  return r;
}

std::string encode_snd(const std::vector<Record>& records) {
  std::string out;
  out.reserve(records.size() * 3);
  for (const Record& n : records) {
    const auto word = static_cast<std::uint16_t>(n.frequency);
    out.push_back(static_cast<char>(word & 0xFF));
    out.push_back(static_cast<char>(word >> 8));
    out.push_back(static_cast<char>(n.duration & 0xFF));
  }
  return out;
}

std::vector<Record> built_in_records(const std::int16_t* tune) {
  std::vector<Record> records;
  for (const std::int16_t* note = tune;; note += 2) {
    records.push_back({note[0], note[1]});
    if (note[2] == TUNE_END) break;
  }
  return records;
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

std::optional<std::vector<Record>> built_in_tune(std::string_view name) {
  if (same_name(name, "STARTUP")) return built_in_records(StartupTune);
  if (same_name(name, "EXIT")) return built_in_records(ExitTune);
  for (int i = 0; i < BUILT_IN_NAMES; ++i)
    if (same_name(name, BuiltInTuneNames[i])) return built_in_records(BuiltInTunes[i]);
  return std::nullopt;
}

std::vector<std::string> built_in_names() {
  std::vector<std::string> names(BuiltInTuneNames, BuiltInTuneNames + BUILT_IN_NAMES);
  names.insert(names.end(), {"STARTUP", "EXIT"});
  return names;
}

}  // namespace cgapiano::sndtool
