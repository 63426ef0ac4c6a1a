// An SND tune as a format-0 MIDI file that imports back to the same records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

// One MIDI tick is one clock tick: 172 ticks a quarter note at 9447169 microseconds a quarter
// runs 1.6e-10 slow of 65536/1193182 s, so rounding gives every tick back for years of music.
inline constexpr int EXPORT_TICKS_PER_QUARTER = 172;
inline constexpr std::uint32_t EXPORT_TEMPO = 9447169;

// Records a MIDI file cannot carry, by kind.
struct Unexported {
  std::string why;
  std::vector<std::size_t> records;  // numbered from 1, the first FINDING_RECORDS_KEPT of them
  std::size_t count = 0;             // all of them
};

struct Exported {
  std::string bytes;
  std::vector<Unexported> left_out;
};

Exported export_midi(const std::vector<Record>& records);

// One line a kind of record left out, naming the first few.
std::string export_report_text(const std::vector<Unexported>& left_out);

}  // namespace cgapiano::sndtool
