#include "host/audio/speaker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/audio/outputs.h"

namespace cgapiano::out {

namespace {
// The rate the speaker asks for: the one desktop servers and sndtool's renders run at.
constexpr unsigned OUTPUT_RATE = 48000;
// On the way out the output plays what it was given, the last stop included, but a stalled one
// does not hold the program up for longer than this.
constexpr auto DRAIN_LIMIT = std::chrono::milliseconds(300);
// A full queue means the output's thread has stalled for many buffers: a change waits for it a
// little, rather than being lost (a lost stop would hold a note for ever).
constexpr int FULL_TRIES = 20;

bool usable(const Got& got) {
  return got.rate >= 8000 && got.rate <= 384000 && got.channels >= 1 && got.channels <= 8 &&
         got.period > 0 && got.latency >= 0 && got.size > 0;
}

void say(LifeCycle::Say said, const std::string& why) {
  switch (said) {
    case LifeCycle::Say::SILENT:
      std::fprintf(stderr, "cgapiano: no audio device (%s); playing silently\n", why.c_str());
      return;
    case LifeCycle::Say::WENT_AWAY:
      std::fprintf(stderr,
                   "cgapiano: the audio device went away; playing silently until one comes back\n");
      return;
    case LifeCycle::Say::NOTHING:
      return;
  }
}
}  // namespace

audio::SpeakerStream::Format stream_format(const Got& got) {
  audio::SpeakerStream::Format f;
  f.rate = got.rate;
  f.channels = got.channels;
  f.period = got.period;
  f.latency = got.latency;
  f.jitter = got.jitter;
  f.says_held = got.says_held;
  f.takes_back = got.takes_back;
  f.may_run_dry = got.may_run_dry;
  f.can_rest = got.can_rest;
  return f;
}

// One output and the speaker as that output sees it: its pulls go to the stream while it is the
// owner, and are silence before (a larger device waiting to take over) or after.
struct Speaker::Device final : Feed {
  Device(Speaker& s, unsigned i) : speaker(s), id(i) {}
  audio::Pulled pull(const audio::Pull& p, float* out, int room) override {
    return speaker.pull(*this, p, out, room);
  }

  Speaker& speaker;
  const unsigned id;
  std::unique_ptr<Output> output;
  Got got;
  // Set before it may own the stream; its thread's from its first pull as the owner.
  LifeCycle::Look look;
  bool fresh = true;  // the stream starts on it at that pull
  int size = 0;       // the buffer a growth multiplies
};

Speaker::Speaker(bool probes) : stream_(std::make_unique<audio::SpeakerStream>()) {
  stream_->set_probes(probes);
}

Speaker::~Speaker() {
  close();
}

void Speaker::open(const MachineClock& clock) {
  if (state_.load() != State::CLOSED) return;
  clock_ = clock;
  std::string unknown;
  rows_ = choose(outputs(), std::getenv("CGAPIANO_AUDIO"), std::getenv("SDL_AUDIODRIVER"), unknown);
  if (!unknown.empty())
    std::fprintf(stderr, "cgapiano: no audio output called \"%s\" here; choosing one\n",
                 unknown.c_str());
  state_.store(State::OPENING, std::memory_order_release);
  start_thread(Job::LOOK, ++last_id_);
}

// Main thread: the opening thread, on `job` for the device `id` (see Job).
void Speaker::start_thread(Job job, unsigned id, std::unique_ptr<Device> old) {
  if (opener_.joinable()) opener_.join();
  opener_ = std::thread([this, job, id, o = std::move(old)]() mutable {
    if (o) o->output->close(std::chrono::milliseconds(0));
    o.reset();
    switch (job) {
      case Job::LOOK:
        look_in_background(id, false);
        return;
      case Job::GROW:
        grow_beside(id);
        return;
      case Job::REPLACE:
        look_in_background(id, true);
        return;
      case Job::RETIRE:
        return;
    }
  });
}

// The opening thread: a larger device beside the one playing, started at once so that it runs
// (its pulls are silence) by the time the one playing hands the stream over in a silence. Where
// none opens beside it (a device that only one may have open), the handover in a silence lets the
// main thread close the one playing before the larger one is opened in its place.
void Speaker::grow_beside(unsigned id) {
  Opened opened = Opened::ABSENT;
  std::string why;
  std::unique_ptr<Device> d = open_first(id, opened, why);
  if (d) {
    d->look = {Start::GROWN, 0};
    d->output->start();
  }
  successor_device_ = std::move(d);
  successor_.store(id, std::memory_order_release);
}

// The opening thread: looks until an output opens, as the life cycle says; `replacing` the
// device that ran dry, whose sound goes on.
void Speaker::look_in_background(unsigned id, bool replacing) {
  for (;;) {
    const pc::Nanos now = clock_.now();
    const LifeCycle::Look look = replacing ? LifeCycle::Look{Start::GROWN, 0} : life_.look(now);
    Opened opened = Opened::ABSENT;
    std::string why;
    std::unique_ptr<Device> d = open_first(id, opened, why);
    const LifeCycle::Next next = replacing && !d ? life_.lost(now) : life_.looked(opened, now);
    replacing = false;
    if (d) {
      d->look = look;
      owner_.store(id, std::memory_order_release);
      d->output->start();
      device_ = std::move(d);
      state_.store(State::OPEN, std::memory_order_release);
      return;
    }
    state_.store(State::SILENT, std::memory_order_release);
    // What was played meanwhile is not played later: nothing pulls, so this thread takes it.
    stream_->drop_waiting();
    say(next.say, why);
    if (!next.look || !wait_for(next.at)) return;
    state_.store(State::OPENING, std::memory_order_release);
  }
}

// Waits until machine time `at`; false when the speaker closes first.
bool Speaker::wait_for(pc::Nanos at) {
  std::unique_lock<std::mutex> wait(look_lock_);
  return !look_again_.wait_until(wait, clock_.when(at), [this] { return stop_looking_; });
}

// The first output of the table that opens; one whose server answered but cannot play ends the
// search, as the others would meet the same server (SDL's PulseAudio driver, for one, crashes on
// a server without a sink).
std::unique_ptr<Speaker::Device> Speaker::open_first(unsigned id, Opened& opened,
                                                     std::string& why) {
  why = "no audio output is built in";
  opened = Opened::ABSENT;
  Want want;
  want.rate = OUTPUT_RATE;
  want.frames = frames_;
  for (const OutputRow* row : rows_) {
    auto d = std::make_unique<Device>(*this, id);
    d->output = row->make();
    opened = d->output->open(want, *d, d->got, why);
    if (opened == Opened::OK && usable(d->got)) {
      d->size = d->got.size;
      return d;
    }
    if (opened == Opened::OK) why = "the device chose a format that cannot be played";
    d->output->close(std::chrono::milliseconds(0));
    if (opened == Opened::REFUSED) return nullptr;
  }
  opened = Opened::ABSENT;
  return nullptr;
}

void Speaker::change(pc::Nanos at, std::uint32_t divisor) {
  check_device();
  switch (state_.load(std::memory_order_acquire)) {
    case State::OPEN:
    case State::GROWING:
      for (int tries = 0;; ++tries) {
        const audio::SpeakerStream::Given given = stream_->give(at, divisor);
        if (given == audio::SpeakerStream::Given::WAKE) device_->output->resume();
        if (given == audio::SpeakerStream::Given::QUEUED && device_->got.writes_over)
          device_->output->nudge();
        if (given != audio::SpeakerStream::Given::FULL || tries == FULL_TRIES) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    case State::OPENING:
      stream_->give(at, divisor);
      return;
    case State::SILENT:
    case State::CLOSED:
      return;
  }
}

// Main thread: what became of the device open since the last change.
void Speaker::check_device() {
  tell();
  const State state = state_.load(std::memory_order_acquire);
  if (state == State::GROWING) {
    const unsigned next = successor_.load(std::memory_order_acquire);
    if (next != 0 && owner_.load(std::memory_order_acquire) == next) {
      take_successor();
      return;
    }
  } else if (state == State::OPEN) {
    if (const int larger = reopen_frames_.exchange(0); larger > 0) {
      // The device playing plays on while a larger one opens beside it.
      frames_ = larger;
      state_.store(State::GROWING, std::memory_order_release);
      start_thread(Job::GROW, ++last_id_);
      return;
    }
  } else {
    return;
  }
  if (device_->output->lost()) lose();
}

// Main thread: the device playing handed the stream over in a silence.
void Speaker::take_successor() {
  if (opener_.joinable()) opener_.join();
  successor_.store(0, std::memory_order_relaxed);
  reopen_frames_.store(0);
  const unsigned next = owner_.load(std::memory_order_acquire);
  std::unique_ptr<Device> old = std::move(device_);
  if (successor_device_) {
    device_ = std::move(successor_device_);
    state_.store(State::OPEN, std::memory_order_release);
    start_thread(Job::RETIRE, 0, std::move(old));
    return;
  }
  // None opened beside it: the larger one is opened in its place, once it is closed.
  state_.store(State::OPENING, std::memory_order_release);
  start_thread(Job::REPLACE, next, std::move(old));
}

// Main thread, a device open: it went away.
void Speaker::lose() {
  if (opener_.joinable()) opener_.join();
  device_->output->close(std::chrono::milliseconds(0));
  device_.reset();
  successor_.store(0, std::memory_order_relaxed);
  reopen_frames_.store(0);
  const pc::Nanos now = clock_.now();
  const LifeCycle::Next next = life_.lost(now);
  say(next.say, "");
  if (successor_device_) {
    // A larger device runs already: it plays from now, unless it took over before.
    if (owner_.load(std::memory_order_acquire) != successor_device_->id) {
      successor_device_->look = life_.look(now);
      stream_->drop_waiting();
      owner_.store(successor_device_->id, std::memory_order_release);
    }
    device_ = std::move(successor_device_);
    state_.store(State::OPEN, std::memory_order_release);
    return;
  }
  // Nothing pulls now, so what the device never played is let go here.
  stream_->drop_waiting();
  state_.store(State::OPENING, std::memory_order_release);
  start_thread(Job::LOOK, ++last_id_);
}

void Speaker::close() {
  {
    const std::lock_guard<std::mutex> hold(look_lock_);
    stop_looking_ = true;
  }
  look_again_.notify_all();
  if (opener_.joinable()) opener_.join();
  if (successor_device_) {
    if (owner_.load(std::memory_order_acquire) == successor_device_->id)
      std::swap(device_, successor_device_);
    successor_device_->output->close(std::chrono::milliseconds(0));
    successor_device_.reset();
  }
  if (device_) {
    const auto give_up = std::chrono::steady_clock::now() + DRAIN_LIMIT;
    const bool owns = owner_.load(std::memory_order_acquire) == device_->id;
    while (owns && !stream_->played_all() && std::chrono::steady_clock::now() < give_up &&
           !device_->output->lost())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // What the device still holds is played out too, within the same limit.
    device_->output->close(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
        give_up - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
    device_.reset();
  }
  tell();
  if (state_.exchange(State::CLOSED) == State::CLOSED) return;
  // The output's thread has ended, so what it counted can be read.
  if (stream_->probes())
    std::fprintf(stderr, "probe audio ran dry %llu times, late changes %llu\n",
                 static_cast<unsigned long long>(stream_->dry_runs()),
                 static_cast<unsigned long long>(stream_->late_changes()));
}

// A device's thread.
audio::Pulled Speaker::pull(Device& d, const audio::Pull& pull, float* out, int room) {
  if (owner_.load(std::memory_order_acquire) != d.id) {
    audio::Pulled silence;
    if (pull.between || pull.began || !out || room <= 0) return silence;
    silence.frames = std::clamp(pull.frames, 0, room);
    std::fill_n(out, static_cast<std::size_t>(silence.frames) * std::max(d.got.channels, 1), 0.0f);
    return silence;
  }
  if (d.fresh) {
    d.fresh = false;
    stream_->start(stream_format(d.got), d.look.how, d.look.since);
  }
  const audio::Pulled got = stream_->pull(clock_.now(), pull, out, room);
  if (got.ran_dry) ran_dry(d);
  const audio::SpeakerStream::News news = stream_->news();
  // Said by the main thread: a write to standard error may block, and this thread must not.
  if (news.fell_behind) notices_.push({Notice::FELL_BEHIND, news.latency_ms, 0, 0, 0});
  if (news.probed)
    notices_.push({Notice::PROBED, news.input_to_sample_ms, got.frames, news.latency_ms,
                   stream_->late_changes()});
  // A larger device runs beside this one: it takes over where the speaker is silent, as the step
  // in what the two hold is then a little more silence rather than a hole in a note.
  const unsigned next = successor_.load(std::memory_order_acquire);
  if (next != 0 && next != d.id && stream_->silent()) owner_.store(next, std::memory_order_release);
  return got;
}

// The owner's thread, from inside a pull: more buffer, in place or by opening again. Said once.
void Speaker::ran_dry(Device& d) {
  if (!d.got.may_run_dry) return;
  int frames = grown_in_place(d.size);
  if (frames == 0) return;
  const int later = d.output->grow(frames);
  if (later >= 0) {
    stream_->grew(later);
    d.size = frames;
  } else {
    frames = grown_by_reopening(d.size);
    reopen_frames_.store(frames);
  }
  if (!said_dry_.exchange(true))
    notices_.push({Notice::RAN_DRY, 1000.0 * frames / d.got.rate, frames, 0, 0});
}

// Main thread: what the devices' threads have to say, in the order they said it.
void Speaker::tell() {
  Notice n;
  while (notices_.pop(n)) {
    switch (n.kind) {
      case Notice::FELL_BEHIND:
        std::fprintf(
            stderr, "cgapiano: the audio device fell behind; sounding later to keep up (%.1f ms)\n",
            n.ms);
        break;
      case Notice::PROBED:
        std::fprintf(stderr,
                     "probe input-to-sample %.2f ms (buffer %d frames, late changes %llu, latency "
                     "%.1f ms)\n",
                     n.ms, n.frames, static_cast<unsigned long long>(n.late), n.latency_ms);
        break;
      case Notice::RAN_DRY:
        std::fprintf(stderr, "cgapiano: the audio server ran dry; asking it for %.0f ms buffers\n",
                     n.ms);
        break;
    }
  }
}

}  // namespace cgapiano::out
