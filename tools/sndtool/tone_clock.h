// The machine's clock as the piano's tone routine moves it, worked out record by record rather
// than played poll by poll: info of a 64 MiB tune takes a second instead of a minute. It follows
// the stand-in PC exactly (every service costs a microsecond, a loop idles to the next clock tick
// after 24 polls that found nothing new, DOS counts hundredths from the tick count), and the tests
// hold it to playing the records on that machine.
#pragma once

#include <array>
#include <cstdint>

#include "pc/host.h"
#include "pc/timer.h"

namespace cgapiano::sndtool {

class ToneClock {
 public:
  // As pc::run starts the machine at `start_hundredths` past midnight, on a host clock at 0.
  explicit ToneClock(std::uint32_t start_hundredths = 0);

  // Where the clock stands once play_tone(frequency, duration) returns.
  void play(std::int16_t frequency, std::int16_t duration) {
    const std::uint64_t before = frequency != 0 ? SERVICES_BEFORE : 0;
    const std::uint64_t after = frequency != 0 ? SERVICES_AFTER : 0;
    if (duration <= 0) {
      into_tick_ += (before + after) * SERVICE;
      if (into_tick_ >= QUICK_LIMIT) set(now());
    } else if (into_tick_ + (before + 1) * SERVICE >= QUICK_LIMIT) {
      play_exactly(frequency, duration);
    } else {
      // Every poll of the first tick falls within it, so the wait ends just after the tick whose
      // hundredths first reach the target, as the loop sees each tick a service after it begins.
      tick_ = tick_of_hundredths(hundredths(tick_) + wait_hundredths(duration));
      into_tick_ = SERVICE + after * SERVICE;
      last_polled_ = tick_;
      polled_ = true;
    }
  }
  pc::Nanos now() const;

 private:
  static constexpr std::uint64_t SERVICE = 1000;  // nanoseconds each service of the machine costs
  // play_tone's services around its wait, when it sounds: three timer writes, the speaker port
  // read and written before, and written again after.
  static constexpr std::uint64_t SERVICES_BEFORE = 5, SERVICES_AFTER = 1;
  // Polls in a row that find the clock unchanged before the machine idles to its next tick.
  static constexpr std::uint64_t QUIET_POLLS = 24;
  // The shortest tick in nanoseconds, and a margin that keeps the quick step clear of its end.
  static constexpr std::uint64_t SHORTEST_TICK = pc::TICK_CYCLES * 1000000000ull / pc::TIMER_HZ;
  static constexpr std::uint64_t QUICK_LIMIT =
      SHORTEST_TICK - (SERVICES_BEFORE + 2 + QUIET_POLLS) * SERVICE;
  // DOS's hundredths of a tick count: ticks * 8640000 / 1573040, that is * 108000 / 19663.
  static constexpr std::uint64_t DAY_HUNDREDTHS_PART = 108000, DAY_TICKS_PART = 19663;

  static std::uint64_t hundredths(std::uint64_t ticks) {
    return ticks * DAY_HUNDREDTHS_PART / DAY_TICKS_PART;
  }
  // The first tick at which DOS's hundredths reach `h`.
  static std::uint64_t tick_of_hundredths(std::uint64_t h) {
    return (h * DAY_TICKS_PART + DAY_HUNDREDTHS_PART - 1) / DAY_HUNDREDTHS_PART;
  }
  // tone_wait_hundredths, from a table for the durations a file can hold.
  static const std::array<std::uint64_t, 256> WAITS;
  static std::uint64_t wait_hundredths(std::int16_t duration) {
    return duration < 256 ? WAITS[static_cast<std::size_t>(duration)] : wait_beyond(duration);
  }
  static std::uint64_t wait_beyond(std::int16_t duration);

  std::uint64_t tick_boundary(std::uint64_t tick) const;  // the first nanosecond of `tick`
  std::uint64_t tick_at(pc::Nanos t) const;
  void set(pc::Nanos t);
  void play_exactly(std::int16_t frequency, std::int16_t duration);

  std::uint64_t start_ticks_;
  std::uint64_t tick_ = 0;         // the BIOS tick count the clock is in, not wrapped at midnight
  std::uint64_t into_tick_ = 0;    // nanoseconds since that tick began
  std::uint64_t last_polled_ = 0;  // the tick the clock was last read in
  bool polled_ = false;            // whether it was read at all
};

}  // namespace cgapiano::sndtool
