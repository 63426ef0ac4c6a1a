#include "tools/sndtool/tempo_map.h"

#include <algorithm>

#include "pc/timer.h"

namespace cgapiano::sndtool {

namespace {
constexpr std::uint64_t MICROS = 1000000;
}  // namespace

TempoMap::TempoMap(const MidiTiming& timing, std::vector<TempoChange> changes) {
  if (timing.ticks_per_quarter == 0) {
    // SMPTE time has no tempo: every tick lasts the same.
    divisor_ = timing.smpte_ticks;
    rate_ = timing.smpte_micros;
    return;
  }
  divisor_ = static_cast<std::uint64_t>(timing.ticks_per_quarter);
  changes_ = std::move(changes);
  const auto before = [](const TempoChange& a, const TempoChange& b) {
    return a.tick < b.tick || (a.tick == b.tick && a.order < b.order);
  };
  // Usually they all come from one track and are in order already; sorting in place keeps the
  // memory to the changes themselves.
  if (!std::is_sorted(changes_.begin(), changes_.end(), before))
    std::sort(changes_.begin(), changes_.end(), before);
}

bool TempoMap::clock_tick(std::uint64_t tick, std::uint64_t& clock) {
  // Changes at or before `tick` take effect; a later change at the same tick replaces an earlier.
  while (next_ < changes_.size() && changes_[next_].tick <= tick) {
    const TempoChange& c = changes_[next_++];
    micros_scaled_ += static_cast<unsigned __int128>(c.tick - from_) * rate_;
    from_ = c.tick;
    rate_ = c.tempo;
  }
  // A tick is below 2^64 and a rate below 2^24, so the sum stays far below 2^128.
  const unsigned __int128 micros_scaled =
      micros_scaled_ + static_cast<unsigned __int128>(tick - from_) * rate_;
  const unsigned __int128 limit = static_cast<unsigned __int128>(MAX_TUNE_CLOCK_TICKS + 1) *
                                  pc::TICK_CYCLES * MICROS * divisor_;
  if (micros_scaled >= limit / pc::TIMER_HZ) return false;
  const unsigned __int128 denominator =
      static_cast<unsigned __int128>(pc::TICK_CYCLES) * MICROS * divisor_;
  clock =
      static_cast<std::uint64_t>((micros_scaled * pc::TIMER_HZ + denominator / 2) / denominator);
  return clock <= MAX_TUNE_CLOCK_TICKS;
}

}  // namespace cgapiano::sndtool
