// The speaker's stream for the page's audio thread: a WebAssembly module of its own, with no
// runtime, that speaker-worklet.js instantiates. It is the stream and the renderer the desktop
// uses, so the page sounds the same, sample for sample, and ties the clocks the same way; the
// worklet only moves changes in and samples out.
#include <cmath>
#include <cstdint>
#include <new>

#include "audio/speaker_renderer.h"
#include "audio/speaker_stream.h"
#include "pc/timer.h"

namespace {

using cgapiano::audio::SpeakerStream;

// The audio thread asks for one render quantum (128 frames) at a time; this holds a few.
constexpr int BLOCK_MOST = 1024;
// A change reaches the audio thread a message later than it was made, and the context renders a
// buffer ahead of its clock: a change lands this long after it was made, beyond that buffer.
constexpr double MESSAGE_SECONDS = 0.006;
// A page's audio context wakes far more slowly than a sound server: it rests only after this
// much silence.
constexpr double REST_AFTER_SECONDS = 10.0;
// The page's clock is read afresh only after a silence this long, where no note that a listener
// could time is bent by the new reading.
constexpr double FRESH_READING_AFTER_SECONDS = 0.5;

// Placed by speaker_start: the module has no constructors to run.
alignas(SpeakerStream) unsigned char storage[sizeof(SpeakerStream)];
SpeakerStream* stream = nullptr;
float block[BLOCK_MOST];
unsigned rate = 0;
bool rested = false;

// The page's clock against the context's: machine time `machine_ms` when the context's render
// clock was at `context_s`. The reading in use, and the latest one given.
struct Reading {
  double context_s = 0, machine_ms = 0;
  bool valid = false;
};
Reading used, latest;
double silent_s = 0;  // of silence rendered since the last sound

// Machine time, in nanoseconds, at which the context renders `frame`.
double machine_ns(double frame) {
  return (used.machine_ms + (frame / rate - used.context_s) * 1000.0) * 1e6;
}

// Where changes landed, for the worklet to say: wanted and taken frames of the stream's clock.
constexpr int PLACED_MOST = 64;
double placed_wanted[PLACED_MOST], placed_sample[PLACED_MOST];
int placed_count = 0;

void on_placed(void*, std::uint64_t wanted, std::uint64_t sample) {
  if (placed_count == PLACED_MOST) return;
  placed_wanted[placed_count] = static_cast<double>(wanted);
  placed_sample[placed_count] = static_cast<double>(sample);
  ++placed_count;
}

}  // namespace

extern "C" {

// A fresh stream at `sample_rate`, for a context that renders `buffer_s` ahead of its clock.
__attribute__((used)) int speaker_start(unsigned sample_rate, double buffer_s) {
  if (sample_rate < 8000 || sample_rate > 384000 || !(buffer_s >= 0 && buffer_s < 1)) return 0;
  if (stream) stream->~SpeakerStream();
  stream = new (storage) SpeakerStream();
  rate = sample_rate;
  SpeakerStream::Format f;
  f.rate = rate;
  f.period = 128;
  f.latency = std::lround((MESSAGE_SECONDS + buffer_s) * rate);
  f.jitter = 0;        // the message's lead already covers when the render quantum runs
  f.says_held = true;  // each pull is placed on the page's clock by the reading in use
  f.may_run_dry = false;
  f.can_rest = true;
  f.rest_after_s = REST_AFTER_SECONDS;
  stream->start(f, SpeakerStream::Start::FIRST);
  stream->watch_placements(&on_placed, nullptr);
  used = latest = Reading{};
  rested = false;
  silent_s = 0;
  placed_count = 0;
  return 1;
}

// The page's clock read beside the context's: taken up when nothing sounds (or at first).
__attribute__((used)) void speaker_clock(double context_s, double machine_ms) {
  if (!(context_s >= 0 && context_s < 1e9 && machine_ms >= 0 && machine_ms < 1e15)) return;
  latest = {context_s, machine_ms, true};
}

// A change at machine time `at_ms`: 0 not taken (the queue is full), 1 taken, 2 taken and the
// context rests, so the page wakes it.
__attribute__((used)) int speaker_give(double at_ms, unsigned divisor) {
  if (!stream || !(at_ms >= 0 && at_ms < 1e15) || divisor > 65536) return 0;
  switch (stream->give(static_cast<cgapiano::pc::Nanos>(at_ms * 1e6), divisor)) {
    case SpeakerStream::Given::FULL:
      return 0;
    case SpeakerStream::Given::QUEUED:
      return 1;
    case SpeakerStream::Given::WAKE:
      return 2;
  }
  return 0;
}

// Renders the `n` samples (at most BLOCK_MOST) the context renders from `frame` on, the
// renderer's first at its `position`, and returns where they are, or null.
__attribute__((used)) float* speaker_pull(double frame, int n) {
  if (!stream || n <= 0 || n > BLOCK_MOST || !(frame >= 0 && frame < 1e15)) return nullptr;
  placed_count = 0;
  // A reading taken up only where it bends nothing: at first, after a silence, after resting.
  const bool fresh =
      latest.valid && (!used.valid || rested || silent_s >= FRESH_READING_AFTER_SECONDS);
  cgapiano::audio::Pull pull;
  pull.frames = n;
  pull.held = 0;
  if (fresh && (latest.context_s != used.context_s || !used.valid)) {
    used = latest;
    rested = false;
    stream->retie();
    pull.began = true;
  }
  if (!used.valid) {
    for (int i = 0; i < n; ++i) block[i] = 0.0f;
    return block;
  }
  const double now = machine_ns(frame);
  const cgapiano::audio::Pulled got =
      stream->pull(now > 0 ? static_cast<cgapiano::pc::Nanos>(now) : 0, pull, block, n);
  if (got.rest) rested = true;
  bool sound = false;
  for (int i = 0; i < got.frames && !sound; ++i) sound = block[i] != 0.0f;
  silent_s = sound ? 0 : silent_s + static_cast<double>(n) / rate;
  return block;
}

// Whether the last pull said the context may rest.
__attribute__((used)) int speaker_resting() {
  return rested ? 1 : 0;
}

// The stream's clock, in samples rendered.
__attribute__((used)) double speaker_position() {
  return stream ? static_cast<double>(stream->position()) : 0;
}

// Where the changes the last pull placed landed, in order: `k`th's wanted and taken samples.
__attribute__((used)) int speaker_placed() {
  return placed_count;
}
__attribute__((used)) double speaker_placed_wanted(int k) {
  return k >= 0 && k < placed_count ? placed_wanted[k] : -1;
}
__attribute__((used)) double speaker_placed_sample(int k) {
  return k >= 0 && k < placed_count ? placed_sample[k] : -1;
}

// Machine time, in milliseconds, at which the context renders `frame` by the reading in use.
__attribute__((used)) double speaker_machine_ms(double frame) {
  return used.valid ? machine_ns(frame) / 1e6 : -1;
}

// The tone a divisor sounds and its level at the stream's rate, for the page's own log.
__attribute__((used)) double speaker_hz(unsigned divisor) {
  return divisor == 0 ? 0 : static_cast<double>(cgapiano::pc::TIMER_HZ) / divisor;
}
__attribute__((used)) double speaker_level(unsigned divisor) {
  return cgapiano::audio::audible_frequency(divisor, rate ? rate : 48000) > 0
             ? cgapiano::audio::LEVEL
             : 0.0;
}

}  // extern "C"
