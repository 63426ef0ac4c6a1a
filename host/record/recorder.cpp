#include "host/record/recorder.h"

#include <algorithm>
#include <cmath>

#include "data/tunes.h"
#include "pc/timer.h"
#include "sound/tone.h"

namespace cgapiano::record {

namespace {

// The mode the piano plays in: 320 x 200 in four shades.
constexpr int PIANO_MODE = 5;
constexpr int LONGEST_RECORD = 255;
// The lowest frequency whose divisor the timer takes whole: below it only the low 16 bits reach it.
constexpr std::int32_t LOWEST_WHOLE_FREQUENCY = 21;

// The DOS clock's hundredths that `ticks` ticks add, at the least, from any tick: the count's
// hundredths are floor(tick x HUNDREDTHS_PER_DAY / TICKS_PER_DAY), so `ticks` of them add that
// share of a day's hundredths rounded down, or one more.
std::int64_t fewest_hundredths(std::int64_t ticks) {
  return ticks * pc::HUNDREDTHS_PER_DAY / pc::TICKS_PER_DAY;
}

double pitch_distance(std::uint32_t a, std::uint32_t b) {
  return std::abs(std::log(static_cast<double>(a) / static_cast<double>(b)));
}

}  // namespace

bool played_by_user(int video_mode, bool pointer_shown) {
  return video_mode == PIANO_MODE && pointer_shown;
}

bool played_by_user_now() {
  return played_by_user(pc::video_mode(), pc::pointer_state().shown);
}

std::int16_t frequency_for_divisor(std::uint32_t divisor) {
  if (divisor == 0) return REST_FREQUENCY;
  // The largest frequency whose quotient is not below the divisor; the quotient falls as the
  // frequency grows, so if any frequency gives the divisor, this one does.
  const std::int32_t f = std::clamp<std::int32_t>(
      static_cast<std::int32_t>(TONE_DIVIDEND / static_cast<std::int64_t>(divisor)),
      LOWEST_WHOLE_FREQUENCY, REST_FREQUENCY);
  const auto divisor_of = [](std::int32_t frequency) -> std::uint32_t {
    return tone_divisor(static_cast<std::int16_t>(frequency));
  };
  if (divisor_of(f) == divisor || f == REST_FREQUENCY) return static_cast<std::int16_t>(f);
  if (divisor_of(f) < divisor) return static_cast<std::int16_t>(f);  // below the lowest
  const std::int32_t above = f + 1;
  return static_cast<std::int16_t>(
      pitch_distance(divisor_of(above), divisor) < pitch_distance(divisor_of(f), divisor) ? above
                                                                                          : f);
}

bool lasts_exactly(int ticks) {
  if (ticks < 1 || ticks > LONGEST_RECORD) return false;
  const std::int32_t wait = tone_wait_hundredths(static_cast<std::int16_t>(ticks));
  // `ticks` ticks always bring the wait to its end, and one tick fewer never does.
  return fewest_hundredths(ticks) >= wait && fewest_hundredths(ticks - 1) + 1 < wait;
}

int next_exact_length(std::uint64_t ticks) {
  int length = static_cast<int>(std::min<std::uint64_t>(ticks, LONGEST_RECORD));
  // One tick always lasts exactly, so this ends.
  while (length > 0 && !lasts_exactly(length)) --length;
  return length;
}

void Recorder::speaker(pc::Nanos at, std::uint32_t divisor, bool played) {
  const std::uint64_t tick = pc::ticks_after(at);
  if (divisor_ != 0) {
    if (played_)
      note_ended(tick);
    else if (notes_ > 0)
      left_out_ += tick - start_tick_;
  }
  divisor_ = divisor;
  played_ = played;
  start_tick_ = tick;
}

void Recorder::note_ended(std::uint64_t end_tick) {
  // A note that did not reach the next tick has no length to keep: its time stays in the rest.
  if (end_tick == start_tick_) return;
  if (notes_ > 0) {
    // The tunes' time lies between the two notes, so it never exceeds the gap.
    const std::uint64_t gap = start_tick_ - last_end_tick_;
    append(REST_FREQUENCY, gap > left_out_ ? gap - left_out_ : 0);
  }
  append(frequency_for_divisor(divisor_), end_tick - start_tick_);
  ++notes_;
  last_end_tick_ = end_tick;
  left_out_ = 0;
}

void Recorder::append(std::int16_t frequency, std::uint64_t ticks) {
  ticks_ += ticks;
  const auto word = static_cast<std::uint16_t>(frequency);
  while (ticks > 0) {
    const int length = next_exact_length(ticks);
    snd_ += static_cast<char>(word & 0xFF);
    snd_ += static_cast<char>(word >> 8);
    snd_ += static_cast<char>(length);
    ticks -= static_cast<std::uint64_t>(length);
  }
}

}  // namespace cgapiano::record
