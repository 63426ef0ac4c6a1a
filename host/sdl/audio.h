// The machine's speaker on the host's audio device. The device opens in the background while the
// window and the title come up; the machine's first speaker change waits for it.
#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <thread>

#include "host/sdl/speaker_out.h"
#include "pc/host.h"

namespace cgapiano::sdl {

class Audio {
 public:
  explicit Audio(bool probes) : probes_(probes) {}
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Starts opening the default device, machine time 0 being `origin` for now.
  void start_opening(Clock::time_point origin);
  // Not waited for yet: wait_open() before the first change.
  bool opening() const { return opener_.joinable(); }
  // The opening has ended (the device plays, or has failed): wait_open() returns at once.
  bool opened() const { return done_.load(std::memory_order_acquire); }
  // Waits until the device is open or has failed (it then plays nothing, having said why).
  void wait_open();
  // Machine time 0 is `origin` after all; before the first change only.
  void set_origin(Clock::time_point origin) {
    if (out_) out_->set_origin(origin);
  }

  // The speaker changes at machine time `at` (divisor 0: silent).
  void change(pc::Nanos at, std::uint32_t divisor) {
    if (out_) out_->change(at, divisor);
  }
  // With probes on: input that should start a tone arrived at machine time `at`.
  void note_input(pc::Nanos at) {
    if (out_ && probes_) out_->note_input(at);
  }
  // An audio device came or went. Nothing follows it yet: the device opened at start is kept, and
  // one that goes away leaves the piano silent.
  void device_event(const SDL_AudioDeviceEvent&) {}

 private:
  bool probes_;
  std::unique_ptr<SpeakerOut> out_;
  std::thread opener_;
  bool opened_ = false;  // written by the opener, read after it is joined
  std::atomic<bool> done_{false};
};

}  // namespace cgapiano::sdl
