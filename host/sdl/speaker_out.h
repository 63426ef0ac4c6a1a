// The machine's speaker on the host's audio device: changes cross to the audio thread through a
// lock-free queue, and the callback renders them, each at its machine time plus a fixed latency.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "audio/latency_keeper.h"
#include "audio/speaker_renderer.h"
#include "host/sdl/spsc_queue.h"
#include "pc/host.h"

namespace cgapiano::sdl {

using Clock = std::chrono::steady_clock;

class SpeakerOut {
 public:
  // `origin` is machine time 0 on the host's clock.
  explicit SpeakerOut(Clock::time_point origin, bool probes);
  // The machine is switched on at `origin` after all: the clocks are tied again at the next
  // buffer (before any change arrives).
  void set_origin(Clock::time_point origin);
  ~SpeakerOut();
  SpeakerOut(const SpeakerOut&) = delete;
  SpeakerOut& operator=(const SpeakerOut&) = delete;

  // Opens the default device; false, with one line on standard error, when there is none.
  bool open();
  // Lets the device play out what it was given, then closes it.
  void close();

  // Main thread: the speaker changes at machine time `at`.
  void change(pc::Nanos at, std::uint32_t divisor);

  // Main thread, with probes on: input that should start a tone arrived at machine time `at`.
  void note_input(pc::Nanos at) { probe_input_.store(at + 1, std::memory_order_relaxed); }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int len);
  void fill(float* out, int frames);

  std::atomic<Clock::rep> origin_;
  Clock::rep mapped_origin_ = 0;
  bool probes_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  std::unique_ptr<audio::SpeakerRenderer> renderer_;
  SpscQueue<audio::TimedChange, 8192> queue_;
  std::vector<float> mono_;

  // Audio thread: a change at machine time t is rendered at sample_of(t) plus the keeper's
  // offset, a fixed latency after the sample being rendered when it happened.
  std::unique_ptr<audio::LatencyKeeper> keeper_;
  std::atomic<bool> started_{false};
  std::uint32_t last_divisor_ = 0;

  // Changes handed over (main thread), taken from the queue and rendered past (audio thread).
  std::uint64_t given_ = 0;
  std::uint64_t taken_ = 0;
  std::atomic<std::uint64_t> played_{0};

  // Probes: when the input came, where its tone starts.
  std::atomic<pc::Nanos> probe_input_{0};
  pc::Nanos probe_from_ = 0;
  std::int64_t probe_sample_ = -1;
};

}  // namespace cgapiano::sdl
