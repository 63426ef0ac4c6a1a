#include "host/midi/live_midi.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "host/midi/alsa_midi.h"
#include "host/midi/jack_midi.h"

namespace cgapiano::midi {

LiveMidi::LiveMidi(MidiQueue& queue) : queue_(queue) {
  sem_init(&signal_, 0, 0);
}

LiveMidi::~LiveMidi() {
  stopping_.store(true);
  sem_post(&signal_);
  if (thread_.joinable()) thread_.join();
  jack_.reset();
  alsa_.reset();
  sem_destroy(&signal_);
}

void LiveMidi::start(std::function<void()> wake) {
  wake_ = std::move(wake);
  thread_ = std::thread([this] { run(); });
}

bool LiveMidi::open() {
  auto jack = std::make_unique<JackMidi>();
  if (jack->open(queue_, signal_)) {
    jack_ = std::move(jack);
    system_ = "jack";
    return true;
  }
  auto alsa = std::make_unique<AlsaMidi>();
  if (alsa->open(queue_, signal_)) {
    alsa_ = std::move(alsa);
    system_ = "alsa";
    return true;
  }
  system_.clear();
  return false;
}

bool LiveMidi::wait(std::chrono::nanoseconds timeout) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const auto ns = timeout.count() + until.tv_nsec;
  until.tv_sec += static_cast<time_t>(ns / 1000000000);
  until.tv_nsec = static_cast<long>(ns % 1000000000);
  for (;;) {
    if (sem_clockwait(&signal_, CLOCK_MONOTONIC, &until) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void LiveMidi::run() {
  bool said_gone = false;
  // Just after a loss the server is not back yet: the first look again waits.
  bool just_lost = false;
  while (!stopping_.load()) {
    if (!jack_ && !alsa_ && !just_lost && open() && said_gone) {
      std::fprintf(stderr, "cgapiano: the JACK server is back; MIDI port cgapiano:cgapiano open\n");
      said_gone = false;
    }
    just_lost = false;
    // With a port open only a post ends the wait: messages, the server gone, or the end.
    const bool open_now = jack_ || alsa_;
    const bool posted = wait(open_now ? std::chrono::nanoseconds(std::chrono::minutes(1))
                                      : std::chrono::nanoseconds(LOOK_AGAIN));
    if (stopping_.load()) break;
    if (jack_ && jack_->gone()) {
      jack_.reset();  // JACK's threads are done: this thread writes the queue now
      queue_.lose();
      std::fprintf(
          stderr, "cgapiano: the JACK server went away; MIDI notes let go, looking for it again\n");
      said_gone = true;
      just_lost = true;
    }
    if (posted && wake_) wake_();
  }
}

}  // namespace cgapiano::midi
