// The speaker straight into PipeWire's graph: the arithmetic of what the graph holds, apart so
// that it is tested without a server (pipewire_stream.cpp). The output is pipewire_output.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace cgapiano::out::pipewire {

// The quantum the stream asks the graph for (node.latency, "FRAMES/RATE"): a short one at first,
// `frames` once it ran dry.
std::string node_latency(int frames, unsigned rate);

// The stream's time report, as PipeWire takes it at the start of each cycle (pw_time).
struct Report {
  std::int64_t now_ns = 0;  // when, on the monotonic clock
  std::uint32_t num = 0;    // ticks and delay count num/denom seconds each (1/48000)
  std::uint32_t denom = 0;
  std::int64_t delay = 0;      // ticks until the stream's next new frame reaches the device
  std::uint64_t queued = 0;    // frames given to the stream and not yet taken (our own count)
  std::uint64_t buffered = 0;  // frames inside the stream's converter
};

// Frames from the cycle's start until the first frame written in it reaches the device: the
// delay the report took then, and what waits in the stream. -1 while the report says nothing.
int device_frames(const Report& r, unsigned rate);

// Frames at `rate` that `now_ns` is past the cycle's start (the report's time), 0 if before it.
int frames_into_cycle(const Report& r, unsigned rate, std::int64_t now_ns);

}  // namespace cgapiano::out::pipewire
