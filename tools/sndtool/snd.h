// SND tune files as the piano reads them: 3-byte records of a signed little-endian frequency word
// and a duration byte, no header, until the bytes run out or the word FF FFh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cgapiano::sndtool {

inline constexpr int NO_DURATION = -1;  // the file ended before the duration byte

struct Record {
  std::int16_t frequency = 0;
  int duration = 0;  // ticks 0..255, or NO_DURATION
};

enum class Ending {
  FileEnd,     // the bytes ran out where a frequency word was due
  EndWord,     // the word FF FFh
  NoDuration,  // a frequency word without its duration byte
  OddByte,     // one byte left over, read as FF00h + that byte
};

struct Reading {
  std::vector<Record> records;  // what the player plays, in order
  Ending ending = Ending::FileEnd;
  std::size_t end_offset = 0;    // where the end word starts (Ending::EndWord)
  std::size_t unread_bytes = 0;  // bytes after the end word
  std::size_t file_bytes = 0;
};

Reading read_snd(std::string_view bytes);

// The file that plays `records`; every duration must be 0..255 and no frequency -1.
std::string encode_snd(const std::vector<Record>& records);

// What the player sounds for a built-in tune: its first note plays before the end word is looked
// for, so the list is never empty.
std::vector<Record> built_in_records(const std::int16_t* tune);

// STARTUP, EXIT and the nine menu names, any case.
std::optional<std::vector<Record>> built_in_tune(std::string_view name);
std::vector<std::string> built_in_names();

}  // namespace cgapiano::sndtool
