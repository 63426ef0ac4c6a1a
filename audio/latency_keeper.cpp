#include "audio/latency_keeper.h"

#include <algorithm>
#include <cmath>

namespace cgapiano::audio {

namespace {
// The smoothed error beyond a dead band is taken out a little each buffer, never faster than a
// few per cent of the buffer, while a slow sum of it learns the device's steady drift (SDL's
// file-writing driver, which sleeps a buffer's time after each, runs 2 to 6 per cent slow) and
// takes that out as well.
constexpr double ERROR_SMOOTHING = 0.2;
constexpr double CORRECTION_GAIN = 0.1;
constexpr double DRIFT_GAIN = 0.002;  // of the error, added each buffer to the drift taken out
constexpr double MAX_SLEW = 0.04;
constexpr double MAX_DRIFT = 0.1;
}  // namespace

double LatencyKeeper::update(std::int64_t now_sample, std::uint64_t position, int frames) {
  const double at = static_cast<double>(position);
  if (!mapped_) {
    offset_ = at + static_cast<double>(latency_) - static_cast<double>(now_sample);
    // The device's drift is its own: what was learnt of it holds across a new tie.
    lead_error_ = 0.0;
    mapped_ = true;
    return offset_;
  }
  if (frames <= 0) return offset_;  // no time to spread a correction over
  const double error = static_cast<double>(now_sample) + offset_ - at - latency_;
  lead_error_ += (error - lead_error_) * ERROR_SMOOTHING;
  const double dead_band = dead_band_;
  if (std::abs(lead_error_) > dead_band) {
    const double beyond = lead_error_ - std::copysign(dead_band, lead_error_);
    drift_ = std::clamp(drift_ + beyond * DRIFT_GAIN / frames, -MAX_DRIFT, MAX_DRIFT);
    const double limit = MAX_SLEW * frames;
    offset_ -= std::clamp(beyond * CORRECTION_GAIN, -limit, limit);
  }
  offset_ -= drift_ * frames;
  return offset_;
}

void LatencyKeeper::set_latency(std::int64_t latency) {
  offset_ += static_cast<double>(latency - latency_);
  latency_ = latency;
}

}  // namespace cgapiano::audio
