#include "tools/sndtool/tempo_map.h"

#include <algorithm>

#include "pc/timer.h"

namespace cgapiano::sndtool {

namespace {
constexpr std::uint64_t MICROS = 1000000;
}  // namespace

TempoMap::TempoMap(const MidiTiming& timing, std::vector<MidiEvent> tempos) {
  if (timing.ticks_per_quarter == 0) {
    // SMPTE time has no tempo: every tick lasts the same.
    divisor_ = timing.smpte_ticks;
    segments_.push_back({0, 0, timing.smpte_micros});
    return;
  }
  divisor_ = static_cast<std::uint64_t>(timing.ticks_per_quarter);
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  segments_.push_back({0, 0, DEFAULT_TEMPO});
  for (const MidiEvent& t : tempos) {
    const Segment& last = segments_.back();
    const unsigned __int128 at =
        last.micros_scaled + static_cast<unsigned __int128>(t.tick - last.tick) * last.rate;
    // A later change at the same tick replaces the earlier one.
    if (t.tick == last.tick)
      segments_.back().rate = t.tempo;
    else
      segments_.push_back({t.tick, at, t.tempo});
  }
}

bool TempoMap::clock_tick(std::uint64_t tick, std::uint64_t& clock) const {
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                      [](std::uint64_t t, const Segment& s) { return t < s.tick; });
  const Segment& s = *(after - 1);
  // A tick is below 2^64 and a rate below 2^24, so the sum stays far below 2^128.
  const unsigned __int128 micros_scaled =
      s.micros_scaled + static_cast<unsigned __int128>(tick - s.tick) * s.rate;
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
