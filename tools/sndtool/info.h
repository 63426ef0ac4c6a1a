// What a tune file holds and what the player will make of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

struct Pitch {
  std::int16_t frequency = 0;  // as the file has it
  double hertz = 0;            // what the speaker sounds
  std::optional<std::string> key;
};

// Records named in a finding; past these it only counts them, so a huge file needs little memory.
inline constexpr std::size_t FINDING_RECORDS_KEPT = 1000;

// One kind of oddity, with the records (numbered from 1) it concerns.
struct Finding {
  std::string kind;
  std::vector<std::size_t> records;  // the first FINDING_RECORDS_KEPT of them
  std::string message;
  std::size_t count = 0;  // all of them
};

struct Summary {
  std::string name;
  std::size_t bytes = 0;
  std::size_t records = 0;
  std::size_t notes = 0;  // records that sound
  std::size_t rests = 0;  // frequency 0 or the rest frequency
  long ticks = 0;
  double seconds = 0;                    // as the machine's clock plays it
  std::optional<Pitch> lowest, highest;  // of the notes one can hear
  std::vector<std::string> keys;         // the keys the tune marks, low to high
  std::vector<Finding> findings;
};

// "record 5", or "records 1, 2, 3, 4, 5, 6 and 7 more" when there are `count` of them: the first
// few of `records`, then how many more.
std::string record_list(const std::vector<std::size_t>& records, std::size_t count);

class SndStream;

Summary summarize(const Reading& reading, const std::string& name);
// The same of a file read record by record, in bounded memory; the caller checks the stream's
// error() afterwards.
Summary summarize_stream(SndStream& stream, const std::string& name);
// summarize_stream of a file; false with a message in `error` when it cannot be read.
bool summarize_file(const std::string& path, Summary& summary, std::string& error);
std::string info_text(const Summary& summary);
// A JSON array of one object a summary.
std::string info_json(const std::vector<Summary>& summaries);

}  // namespace cgapiano::sndtool
