#include "audio/callback_pace.h"

#include <limits>

namespace cgapiano::audio {

namespace {
// A device runs at its pace once its last few pulls came, together, at least this many periods
// apart, and none of them more than this many after the one before: SDL's ALSA driver first fills
// its buffer with three or four callbacks back to back, and clocks tied in that burst were
// corrected over the first notes, stretching them by up to 3.5 ms.
constexpr int SETTLED_PERIODS = 2;
constexpr int STALL_PERIODS = 3;
// A pull this many periods (and a little) after the last means the device had nothing left.
constexpr int DRY_PERIODS = 2;
constexpr std::int64_t DRY_SLACK_NS = 2'000'000;
// A gap not yet seen counts as a stall.
constexpr std::int64_t UNSEEN = std::numeric_limits<std::int64_t>::max() / 8;
}  // namespace

void CallbackPace::reset(std::int64_t period_ns, bool may_run_dry) {
  period_ = period_ns;
  may_run_dry_ = may_run_dry;
  pulls_ = 0;
  last_ = 0;
  gaps_.fill(UNSEEN);
  steady_ = false;
}

CallbackPace::Seen CallbackPace::pulled(std::int64_t now) {
  const std::int64_t since = pulls_ == 0 ? UNSEEN : now - last_;
  last_ = now;
  if (steady_) return {true, may_run_dry_ && since > DRY_PERIODS * period_ + DRY_SLACK_NS};
  gaps_[static_cast<std::size_t>(pulls_) % gaps_.size()] = since;
  ++pulls_;
  std::int64_t spread = 0;
  bool stall = false;
  for (const std::int64_t gap : gaps_) {
    stall = stall || gap >= STALL_PERIODS * period_;
    if (!stall) spread += gap;
  }
  steady_ =
      pulls_ > static_cast<int>(gaps_.size()) && !stall && spread >= SETTLED_PERIODS * period_;
  return {steady_, false};
}

}  // namespace cgapiano::audio
