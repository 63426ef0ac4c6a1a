#include "host/sdl/speaker_out.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace cgapiano::sdl {

namespace {
constexpr int WANTED_RATE = 48000;
// 5 ms exactly at 48 kHz, so drivers that pace themselves in whole milliseconds keep time.
constexpr int WANTED_FRAMES = 240;
// Beyond the two buffers a change may wait for: the callback's own jitter.
constexpr double LATENCY_MARGIN_SECONDS = 0.002;
// On the way out the device plays what it was given, the last stop included, but a stalled one
// does not hold the program up for longer than this.
constexpr auto DRAIN_LIMIT = std::chrono::milliseconds(300);

Clock::rep ticks_of(Clock::time_point t) {
  return t.time_since_epoch().count();
}
}  // namespace

SpeakerOut::SpeakerOut(Clock::time_point origin, bool probes)
    : origin_(ticks_of(origin)), probes_(probes) {}

void SpeakerOut::set_origin(Clock::time_point origin) {
  origin_.store(ticks_of(origin), std::memory_order_release);
}

SpeakerOut::~SpeakerOut() {
  close();
}

bool SpeakerOut::open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "cgapiano: no audio (%s); playing silently\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = WANTED_RATE;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = WANTED_FRAMES;
  want.callback = &SpeakerOut::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                    SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    std::fprintf(stderr, "cgapiano: no audio device (%s); playing silently\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  renderer_ = std::make_unique<audio::SpeakerRenderer>(static_cast<unsigned>(spec_.freq));
  mono_.assign(spec_.samples, 0.0f);
  keeper_ = std::make_unique<audio::LatencyKeeper>(
      static_cast<unsigned>(spec_.freq),
      2 * static_cast<std::int64_t>(spec_.samples) +
          static_cast<std::int64_t>(std::lround(LATENCY_MARGIN_SECONDS * spec_.freq)));
  SDL_PauseAudioDevice(device_, 0);
  // The sample clock is tied to the host's at the first buffer: let that happen before the
  // machine starts, so the start-up tune's first note is not cut.
  for (int ms = 0; ms < 500 && !started_.load(std::memory_order_acquire); ++ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void SpeakerOut::close() {
  if (device_ == 0) return;
  const std::uint64_t given = given_;
  const auto give_up = Clock::now() + DRAIN_LIMIT;
  while (played_.load(std::memory_order_acquire) < given && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SpeakerOut::change(pc::Nanos at, std::uint32_t divisor) {
  if (device_ == 0) return;
  // Full means the audio thread has stalled for many buffers; wait for it a little rather than
  // lose a change (a lost stop would hold a note for ever).
  for (int tries = 0; !queue_.push({at, divisor}); ++tries) {
    if (tries == 20) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ++given_;
}

void SDLCALL SpeakerOut::callback(void* self, Uint8* stream, int len) {
  auto* out = static_cast<SpeakerOut*>(self);
  const int frames = len / static_cast<int>(sizeof(float) * out->spec_.channels);
  out->fill(reinterpret_cast<float*>(stream), frames);
}

void SpeakerOut::fill(float* out, int frames) {
  const Clock::rep origin = origin_.load(std::memory_order_acquire);
  if (origin != mapped_origin_) {
    mapped_origin_ = origin;
    keeper_->reset();
  }
  const pc::Nanos now = static_cast<pc::Nanos>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   Clock::duration(ticks_of(Clock::now()) - origin))
                                                   .count());
  const unsigned rate = renderer_->sample_rate();
  const double offset = keeper_->update(static_cast<std::int64_t>(audio::sample_of(now, rate)),
                                        renderer_->position(), frames);
  started_.store(true, std::memory_order_release);

  audio::TimedChange c;
  // What the renderer cannot hold yet stays in the queue for the next buffer.
  while (renderer_->pending() < audio::SpeakerRenderer::CAPACITY && queue_.pop(c)) {
    const std::int64_t at = static_cast<std::int64_t>(audio::sample_of(c.at_ns, rate)) +
                            static_cast<std::int64_t>(std::llround(offset));
    const std::uint64_t sample = at < 0 ? 0 : static_cast<std::uint64_t>(at);
    if (probes_ && c.divisor != 0 && last_divisor_ == 0) {
      const pc::Nanos input = probe_input_.exchange(0, std::memory_order_relaxed);
      if (input != 0 && probe_sample_ < 0) {
        probe_from_ = input - 1;
        probe_sample_ = static_cast<std::int64_t>(std::max(sample, renderer_->position()));
      }
    }
    last_divisor_ = c.divisor;
    renderer_->schedule(sample, c.divisor);
    ++taken_;
  }

  const std::int64_t first = static_cast<std::int64_t>(renderer_->position());
  if (probes_ && probe_sample_ >= first && probe_sample_ < first + frames) {
    // The tone's first sample goes to the device now, this far into the buffer.
    const double handed =
        static_cast<double>(now) + static_cast<double>(probe_sample_ - first) * 1e9 / rate;
    std::fprintf(stderr, "probe input-to-sample %.2f ms (buffer %d frames, late changes %llu)\n",
                 (handed - static_cast<double>(probe_from_)) / 1e6, frames,
                 static_cast<unsigned long long>(renderer_->late_changes()));
    probe_sample_ = -1;
  }

  const int channels = spec_.channels;
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, static_cast<int>(mono_.size()));
    renderer_->render(mono_.data(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < channels; ++ch) out[(done + i) * channels + ch] = mono_[i];
    done += n;
  }
  played_.store(taken_ - renderer_->pending(), std::memory_order_release);
}

}  // namespace cgapiano::sdl
