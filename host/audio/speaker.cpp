#include "host/audio/speaker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/audio/outputs.h"

namespace cgapiano::out {

namespace {
// The rate the speaker asks for: the one desktop servers and sndtool's renders run at.
constexpr unsigned OUTPUT_RATE = 48000;
// An output that ran dry is asked to keep half again as much where it can grow in place, and
// opened again with twice as much where it cannot (each opening costs a moment), up to the most.
constexpr double GROWTH = 1.5;
constexpr int MAX_FRAMES = 4096;
// An output gone away, or a server that answered but could not play, is looked for again at
// most this often: a failed look costs a connection refused.
constexpr auto RETRY_INTERVAL = std::chrono::seconds(2);
// On the way out the output plays what it was given, the last stop included, but a stalled one
// does not hold the program up for longer than this.
constexpr auto DRAIN_LIMIT = std::chrono::milliseconds(300);
// A full queue means the output's thread has stalled for many buffers: a change waits for it a
// little, rather than being lost (a lost stop would hold a note for ever).
constexpr int FULL_TRIES = 20;

audio::SpeakerStream::Format format_of(const Got& got) {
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

bool usable(const Got& got) {
  return got.rate >= 8000 && got.rate <= 384000 && got.channels >= 1 && got.channels <= 8 &&
         got.period > 0 && got.latency >= 0 && got.size > 0;
}
}  // namespace

Speaker::Speaker(bool probes) : stream_(std::make_unique<audio::SpeakerStream>()) {
  stream_->probes = probes;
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
  start_opening(Start::FIRST, nullptr);
}

void Speaker::start_opening(Start how, std::unique_ptr<Output> old) {
  if (opener_.joinable()) opener_.join();
  state_.store(State::OPENING, std::memory_order_release);
  opener_ = std::thread(
      [this, how, o = std::move(old)]() mutable { open_in_background(how, std::move(o)); });
}

// The opening thread: `old` still plays meanwhile (when grown), and is let go once a larger one
// is open, or when none can be opened beside it.
void Speaker::open_in_background(Start how, std::unique_ptr<Output> old) {
  bool said_silent = false;
  for (;;) {
    const pc::Nanos since = how == Start::FIRST ? 0 : clock_.now();
    std::unique_ptr<Output> out;
    Got got;
    std::string why;
    Opened opened = open_first(out, got, why);
    if (opened != Opened::OK && old) {
      old->close(std::chrono::milliseconds(0));
      old.reset();
      opened = open_first(out, got, why);
    }
    if (old) old->close(std::chrono::milliseconds(0));
    old.reset();
    if (opened == Opened::OK) {
      // Nothing pulls now.
      reopen_frames_.store(0);
      got_ = got;
      pulling_ = out.get();
      size_ = got.size;
      stream_->start(format_of(got), how, since);
      out->start();
      output_ = std::move(out);
      state_.store(State::OPEN, std::memory_order_release);
      return;
    }
    state_.store(State::SILENT, std::memory_order_release);
    // What was played meanwhile is not played later: nothing pulls, so this thread takes it.
    stream_->drop_waiting();
    if (!lost_ && !said_silent)
      std::fprintf(stderr, "cgapiano: no audio device (%s); playing silently\n", why.c_str());
    said_silent = true;
    // A server that answered may have a sink by the next look; one gone away may come back.
    if (!lost_ && opened != Opened::REFUSED) return;
    std::unique_lock<std::mutex> wait(look_lock_);
    if (look_again_.wait_for(wait, RETRY_INTERVAL, [this] { return stop_looking_; })) return;
    state_.store(State::OPENING, std::memory_order_release);
    if (how == Start::FIRST) how = Start::AGAIN;
  }
}

// The first output of the table that opens; one whose server answered but cannot play ends the
// search, as the others would meet the same server (SDL's PulseAudio driver, for one, crashes on
// a server without a sink).
Opened Speaker::open_first(std::unique_ptr<Output>& out, Got& got, std::string& why) {
  why = "no audio output is built in";
  Want want;
  want.rate = OUTPUT_RATE;
  want.frames = frames_;
  for (const OutputRow* row : rows_) {
    out = row->make();
    const Opened opened = out->open(want, *this, got, why);
    if (opened == Opened::OK && usable(got)) return Opened::OK;
    if (opened == Opened::OK) why = "the device chose a format that cannot be played";
    out->close(std::chrono::milliseconds(0));
    out.reset();
    if (opened == Opened::REFUSED) return Opened::REFUSED;
  }
  return Opened::ABSENT;
}

void Speaker::change(pc::Nanos at, std::uint32_t divisor) {
  if (state_.load(std::memory_order_acquire) == State::OPEN) {
    if (const int larger = reopen_frames_.exchange(0); larger > 0) {
      // The old output plays on while the larger one opens.
      frames_ = larger;
      start_opening(Start::GROWN, std::move(output_));
    } else if (output_->lost()) {
      lose();
    }
  }
  switch (state_.load(std::memory_order_acquire)) {
    case State::OPEN:
      for (int tries = 0;; ++tries) {
        const audio::SpeakerStream::Given given = stream_->give(at, divisor);
        if (given == audio::SpeakerStream::Given::WAKE) output_->resume();
        if (given == audio::SpeakerStream::Given::QUEUED && got_.writes_over) output_->nudge();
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

// Main thread, the output open.
void Speaker::lose() {
  output_->close(std::chrono::milliseconds(0));
  output_.reset();
  if (!lost_)
    std::fprintf(stderr,
                 "cgapiano: the audio device went away; playing silently until one comes back\n");
  lost_ = true;
  // Nothing pulls now, so what the device never played is let go here.
  stream_->drop_waiting();
  start_opening(Start::AGAIN, nullptr);
}

void Speaker::close() {
  {
    const std::lock_guard<std::mutex> hold(look_lock_);
    stop_looking_ = true;
  }
  look_again_.notify_all();
  if (opener_.joinable()) opener_.join();
  if (output_) {
    const auto give_up = std::chrono::steady_clock::now() + DRAIN_LIMIT;
    while (!stream_->played_all() && std::chrono::steady_clock::now() < give_up && !output_->lost())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // What the device still holds is played out too, within the same limit.
    output_->close(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
        give_up - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
    output_.reset();
  }
  if (state_.exchange(State::CLOSED) == State::CLOSED) return;
  // The output's thread has ended, so what it counted can be read.
  if (stream_->probes)
    std::fprintf(stderr, "probe audio ran dry %llu times, late changes %llu\n",
                 static_cast<unsigned long long>(stream_->dry_runs()),
                 static_cast<unsigned long long>(stream_->late_changes()));
}

// The output's thread.
audio::Pulled Speaker::pull(const audio::Pull& pull, float* out, int room) {
  const audio::Pulled got = stream_->pull(clock_.now(), pull, out, room);
  if (got.ran_dry) ran_dry();
  const audio::SpeakerStream::News news = stream_->news();
  if (news.fell_behind)
    std::fprintf(stderr,
                 "cgapiano: the audio device fell behind; sounding later to keep up (%.1f ms)\n",
                 news.latency_ms);
  if (news.probed)
    std::fprintf(stderr,
                 "probe input-to-sample %.2f ms (buffer %d frames, late changes %llu, latency "
                 "%.1f ms)\n",
                 news.input_to_sample_ms, got.frames,
                 static_cast<unsigned long long>(stream_->late_changes()), news.latency_ms);
  return got;
}

// The output's thread, from inside a pull: more buffer, in place or by opening again. Said once.
void Speaker::ran_dry() {
  if (!got_.may_run_dry || size_ >= MAX_FRAMES) return;
  const int grown = std::min(MAX_FRAMES, static_cast<int>(size_ * GROWTH));
  int frames = grown;
  const int later = grown > size_ ? pulling_->grow(grown) : -1;
  if (later >= 0) {
    stream_->grew(later);
    size_ = grown;
  } else {
    frames = std::min(MAX_FRAMES, 2 * size_);
    reopen_frames_.store(frames);
  }
  if (!said_dry_.exchange(true))
    std::fprintf(stderr, "cgapiano: the audio server ran dry; asking it for %.0f ms buffers\n",
                 1000.0 * frames / got_.rate);
}

}  // namespace cgapiano::out
