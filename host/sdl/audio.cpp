#include "host/sdl/audio.h"

namespace cgapiano::sdl {

Audio::~Audio() {
  if (opener_.joinable()) opener_.join();
  out_.reset();
}

void Audio::start_opening(Clock::time_point origin) {
  out_ = std::make_unique<SpeakerOut>(origin, probes_);
  opener_ = std::thread([this] {
    opened_ = out_->open();
    done_.store(true, std::memory_order_release);
  });
}

void Audio::wait_open() {
  if (!opener_.joinable()) return;
  opener_.join();
  if (!opened_) out_.reset();
}

}  // namespace cgapiano::sdl
