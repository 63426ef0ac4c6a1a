// The machine's speaker on the host's audio device. The device opens in the background while the
// window and the title come up; what the machine plays meanwhile waits for it, whole.
#pragma once

#include <SDL.h>

#include <memory>

#include "host/sdl/speaker_out.h"
#include "pc/host.h"

namespace cgapiano::sdl {

class Audio {
 public:
  explicit Audio(bool probes) : probes_(probes) {}
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Starts opening the default device, machine time 0 being `origin`. The speaker holds what the
  // machine plays until the device runs, so nothing here waits for it.
  void start_opening(Clock::time_point origin) {
    out_ = std::make_unique<SpeakerOut>(origin, probes_);
    out_->open();
  }
  // Until the first change asks: the host then knows the title is up. Nothing is waited for.
  bool opening() const { return !asked_; }
  bool opened() const { return true; }
  void wait_open() { asked_ = true; }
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
  // An audio device came or went: a lost device is let go, and one is looked for again.
  void device_event(const SDL_AudioDeviceEvent& e) {
    if (out_) out_->device_event(e);
  }

 private:
  bool probes_;
  bool asked_ = false;
  std::unique_ptr<SpeakerOut> out_;
};

}  // namespace cgapiano::sdl
