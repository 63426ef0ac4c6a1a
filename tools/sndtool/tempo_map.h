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

struct TempoChange {
  std::uint64_t tick;
  std::uint32_t tempo;  // microseconds a quarter note
  std::uint32_t order;  // in the file: of two changes at one tick the later wins
};

// Asked for ticks that never go back, as a tune is made from its start, it keeps only the
// changes themselves.
class TempoMap {
 public:
  // `changes` are the tempo events of every track, in any order.
  TempoMap(const MidiTiming& timing, std::vector<TempoChange> changes);

  // The clock tick nearest to MIDI tick `tick`, which is not before the one asked last; false
  // when that is past MAX_TUNE_CLOCK_TICKS.
  bool clock_tick(std::uint64_t tick, std::uint64_t& clock);

 private:
  std::vector<TempoChange> changes_;
  std::size_t next_ = 0;                 // the first change not passed yet
  std::uint64_t from_ = 0;               // the tick the present tempo holds from
  unsigned __int128 micros_scaled_ = 0;  // microseconds at `from_`, times `divisor_`
  std::uint64_t rate_ = DEFAULT_TEMPO;   // scaled microseconds a tick from `from_` on
  std::uint64_t divisor_ = 1;
};

}  // namespace cgapiano::sndtool
