// With probes on, how long after an input the tone it starts is handed to the device: the
// desktop's benchmark and sound tests read it on standard error. The main thread notes the input;
// the device's thread marks the tone's first sample as it is placed, and says when that sample is
// written out. Off, it costs a branch.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/host.h"

namespace cgapiano::audio {

class InputProbe {
 public:
  bool on = false;  // set before any thread uses it

  // Main thread: input that should start a tone came at machine time `at`.
  void note_input(pc::Nanos at) {
    if (on) input_.store(at + 1, std::memory_order_relaxed);
  }
  // Device thread: a tone starts at `sample` after silence. The first since an input noted is
  // the one measured.
  void tone_at(std::uint64_t sample) {
    if (!on || sample_ >= 0) return;
    const pc::Nanos input = input_.exchange(0, std::memory_order_relaxed);
    if (input == 0) return;
    from_ = input - 1;
    sample_ = static_cast<std::int64_t>(sample);
  }
  // Device thread: `frames` samples from `first` are handed to the device at machine time
  // `now`. Milliseconds from the input to the tone's first sample when it is among them (then
  // measured), else a negative number.
  double handed(pc::Nanos now, std::uint64_t first, int frames, unsigned rate) {
    const auto begin = static_cast<std::int64_t>(first);
    if (!on || sample_ < begin || sample_ >= begin + frames || rate == 0) return -1;
    const double at = static_cast<double>(now) + static_cast<double>(sample_ - begin) * 1e9 / rate;
    sample_ = -1;
    return (at - static_cast<double>(from_)) / 1e6;
  }

 private:
  std::atomic<pc::Nanos> input_{0};  // the main thread's, taken by the device's (+1: 0 is none)
  pc::Nanos from_ = 0;
  std::int64_t sample_ = -1;  // the tone measured, not yet handed
};

}  // namespace cgapiano::audio
