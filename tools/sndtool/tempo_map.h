// The time of a MIDI tick in the machine's clock ticks (65536 / 1193182 s), through the file's
// tempo changes.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/timer.h"
#include "tools/sndtool/midi_file.h"

namespace cgapiano::sndtool {

// The tempo a file has before its first tempo event: 120 quarter notes a minute.
inline constexpr std::uint32_t DEFAULT_TEMPO = 500000;

// Tunes longer than this are refused: nobody means a day of music, and the arithmetic stays exact.
inline constexpr std::uint64_t MAX_TUNE_CLOCK_TICKS = 86400 * pc::TIMER_HZ / pc::TICK_CYCLES;

class TempoMap {
 public:
  // `tempos` are the Tempo events of the file, from any track.
  TempoMap(const MidiTiming& timing, std::vector<MidiEvent> tempos);

  // The clock tick nearest to MIDI tick `tick`; false when that is past MAX_TUNE_CLOCK_TICKS.
  bool clock_tick(std::uint64_t tick, std::uint64_t& clock) const;

 private:
  struct Segment {
    std::uint64_t tick;
    unsigned __int128 micros_scaled;  // microseconds at `tick`, times `divisor_`
    std::uint64_t rate;               // scaled microseconds per tick from here on
  };
  std::vector<Segment> segments_;
  std::uint64_t divisor_ = 1;
};

}  // namespace cgapiano::sndtool
