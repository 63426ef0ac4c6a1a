// Ties the machine's clock to an audio device's sample clock, so that a speaker change lands a
// fixed latency after the sample being rendered when it happened. A device that keeps time is
// left alone, so its notes stay exact to the sample; one whose clock runs off the host's is
// followed, without letting the latency wander.
#pragma once

#include <cstdint>

namespace cgapiano::audio {

class LatencyKeeper {
 public:
  // `latency` in samples of a device running at `rate` per second. Errors within `dead_band`
  // (seconds) are the callback's jitter, and left alone.
  LatencyKeeper(unsigned rate, std::int64_t latency, double dead_band = 0.0005)
      : latency_(latency), dead_band_(dead_band * rate) {}

  // Ties the clocks afresh at the next buffer.
  void reset() { mapped_ = false; }
  bool mapped() const { return mapped_; }

  // Once a buffer, before it is rendered: the machine's time now, as a sample count at the
  // device's nominal rate; the device's position (the buffer's first sample); the buffer's
  // length. Returns the offset from a machine sample to the device sample it is heard at.
  double update(std::int64_t now_sample, std::uint64_t position, int frames);

  std::int64_t latency() const { return latency_; }
  // The offset update() last returned, for changes that come between buffers.
  double offset() const { return offset_; }
  // A new latency from the next buffer on, taken at once: changes after it land that much later
  // (or earlier), with no correction wanted for the step.
  void set_latency(std::int64_t latency);

  // What has been learnt of the device's clock: the samples taken out a sample.
  double drift() const { return drift_; }

 private:
  std::int64_t latency_;
  double dead_band_;  // samples
  bool mapped_ = false;
  double offset_ = 0.0;
  double lead_error_ = 0.0;  // smoothed distance from the wanted latency, in samples
  double drift_ = 0.0;
};

}  // namespace cgapiano::audio
