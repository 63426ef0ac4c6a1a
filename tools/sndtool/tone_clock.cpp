#include "tools/sndtool/tone_clock.h"

#include "pc/timer.h"
#include "sound/tone.h"

namespace cgapiano::sndtool {

namespace {

constexpr std::uint64_t NANOS = 1000000000;
constexpr std::uint64_t DAY_HUNDREDTHS = 8640000;

std::uint32_t wrapped(std::uint64_t ticks) {
  return static_cast<std::uint32_t>(ticks % pc::TICKS_PER_DAY);
}

}  // namespace

ToneClock::ToneClock(std::uint32_t start_hundredths) {
  // The first tick whose time of day is not before the start, as the machine takes it.
  const std::uint64_t h = start_hundredths % DAY_HUNDREDTHS;
  std::uint64_t t = h * pc::TICKS_PER_DAY / DAY_HUNDREDTHS;
  while (t > 0 && hundredths(t - 1) >= h) --t;
  while (hundredths(t) < h) ++t;
  start_ticks_ = t;
  tick_ = t;
}

std::uint64_t ToneClock::tick_boundary(std::uint64_t tick) const {
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(tick - start_ticks_) * pc::TICK_CYCLES * NANOS;
  return static_cast<std::uint64_t>((scaled + pc::TIMER_HZ - 1) / pc::TIMER_HZ);
}

std::uint64_t ToneClock::tick_at(pc::Nanos t) const {
  return start_ticks_ + static_cast<std::uint64_t>(static_cast<unsigned __int128>(t) *
                                                   pc::TIMER_HZ / (pc::TICK_CYCLES * NANOS));
}

void ToneClock::set(pc::Nanos t) {
  tick_ = tick_at(t);
  into_tick_ = t - tick_boundary(tick_);
}

pc::Nanos ToneClock::now() const {
  return tick_boundary(tick_) + into_tick_;
}

const std::array<std::uint64_t, 256> ToneClock::WAITS = [] {
  std::array<std::uint64_t, 256> waits{};
  for (std::size_t d = 0; d < waits.size(); ++d)
    waits[d] = static_cast<std::uint64_t>(tone_wait_hundredths(static_cast<std::int16_t>(d)));
  return waits;
}();

std::uint64_t ToneClock::wait_beyond(std::int16_t duration) {
  return static_cast<std::uint64_t>(tone_wait_hundredths(duration));
}

// The same, from any point in a tick: the polls of the first tick may reach the next.
void ToneClock::play_exactly(std::int16_t frequency, std::int16_t duration) {
  const std::uint64_t before = frequency != 0 ? SERVICES_BEFORE : 0;
  const std::uint64_t after = frequency != 0 ? SERVICES_AFTER : 0;
  const pc::Nanos first_poll = now() + (before + 1) * SERVICE;
  const std::uint64_t first = tick_at(first_poll);
  // The machine compares tick counts wrapped at midnight.
  const std::uint64_t quiet = polled_ && wrapped(first) == wrapped(last_polled_) ? 1 : 0;
  const pc::Nanos idle_poll = first_poll + (QUIET_POLLS - quiet) * SERVICE;
  const pc::Nanos next = tick_boundary(first + 1);
  // The next tick is seen at the first poll on or after its start, or a service after it when
  // the loop idled to it.
  const pc::Nanos next_seen =
      idle_poll < next ? next + SERVICE
                       : first_poll + (next - first_poll + SERVICE - 1) / SERVICE * SERVICE;
  const std::uint64_t last = tick_of_hundredths(hundredths(first) + wait_hundredths(duration));
  const pc::Nanos seen = last == first + 1 ? next_seen : tick_boundary(last) + SERVICE;
  last_polled_ = last;
  polled_ = true;
  set(seen + after * SERVICE);
}

}  // namespace cgapiano::sndtool
