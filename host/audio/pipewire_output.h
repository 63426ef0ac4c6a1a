// The speaker straight into PipeWire's graph: the arithmetic of what the graph holds and of a
// cycle it went through without the stream, apart so that it is tested without a server. The
// output itself is pipewire_output.cpp's row in the table.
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
  std::uint64_t ticks = 0;     // the graph's clock
  std::int64_t delay = 0;      // ticks until the stream's next new frame reaches the device
  std::uint64_t queued = 0;    // frames given to the stream and not yet taken (our own count)
  std::uint64_t buffered = 0;  // frames inside the stream's converter
};

// What the graph holds ahead of the frames written at `now_ns`, in frames at `rate`: the delay
// left since the report, and what waits in the stream. -1 when the report says nothing yet.
int held_frames(const Report& r, unsigned rate, std::int64_t now_ns);

// The graph's clock as the stream's cycles see it: a cycle that starts further on than the last
// one ended means the stream missed one, and what it should have played was silence.
class CycleWatch {
 public:
  // A cycle at graph time `ticks`, `length` ticks long: whether one was missed before it.
  bool missed(std::uint64_t ticks, std::uint64_t length);
  // The clock jumps on purpose (the stream rested, or moved to another device).
  void forget() { seen_ = false; }

 private:
  bool seen_ = false;
  std::uint64_t next_ = 0;  // where the cycle after the last one starts
  std::uint64_t length_ = 0;
};

}  // namespace cgapiano::out::pipewire
