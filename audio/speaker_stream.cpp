#include "audio/speaker_stream.h"

#include <algorithm>
#include <cmath>

namespace cgapiano::audio {

namespace {
// Beyond the device's own latency a change may wait for: its pulls' own jitter, where the device
// does not say it.
constexpr double LATENCY_MARGIN_SECONDS = 0.002;
// A change that came too late for its place adds this much, up to the most.
constexpr double GROW_SECONDS = 0.002;
constexpr double MAX_MARGIN_SECONDS = 0.1;
// After the speaker has been off this long the latency may come back down: no note or rest that
// a listener could time is bent by it.
constexpr pc::Nanos QUIET_NS = 500'000'000;
// What the device holds this close to the sample heard may already be on its way to the sink.
constexpr double REWRITE_MARGIN_SECONDS = 0.003;
// No going back over what was rendered.
constexpr std::uint64_t NO_REWIND = ~std::uint64_t{0};

std::int64_t samples(double seconds, unsigned rate) {
  return static_cast<std::int64_t>(std::lround(seconds * rate));
}
}  // namespace

SpeakerStream::Given SpeakerStream::give(pc::Nanos at, std::uint32_t divisor) {
  if (!queue_.push({at, divisor})) return Given::FULL;
  ++given_;
  // Pairs with the fence where the device is told to rest: either that sees this change, or
  // this sees the rest.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (resting_.load(std::memory_order_relaxed) && resting_.exchange(false)) return Given::WAKE;
  return Given::QUEUED;
}

bool SpeakerStream::played_all() const {
  return played_.load(std::memory_order_acquire) >= given_;
}

void SpeakerStream::start(const Format& format, Start how, pc::Nanos since) {
  SpeakerChange c;
  while (queue_.peek(c) && c.at < since && queue_.pop(c)) ++taken_;
  format_ = format;
  const bool keep = how == Start::GROWN && renderer_ && renderer_->sample_rate() == format.rate;
  if (!keep) {
    if (renderer_) late_before_ += renderer_->late_changes();
    renderer_.emplace(format.rate);
    last_ = Last{};
  }
  late_.base = format.latency +
               (format.jitter >= 0 ? format.jitter : samples(LATENCY_MARGIN_SECONDS, format.rate));
  late_.margin = 0;
  late_.seen = renderer_->late_changes();
  // A server that asks for buffers in bursts moves the pull's time by up to half a period either
  // way: that is no drift, and following it would bend the notes.
  keeper_.emplace(format.rate, late_.base,
                  std::max(0.0005, 0.5 * format.period / static_cast<double>(format.rate)));
  pace_.reset(static_cast<std::int64_t>(1e9 * format.period / format.rate), format.may_run_dry);
  tie_ = Tie{};
  tie_.again = how != Start::FIRST;
  tie_.playing_from = renderer_->position();
  resting_.store(false);
  played_.store(taken_ - renderer_->pending(), std::memory_order_release);
}

void SpeakerStream::drop_waiting() {
  SpeakerChange stale;
  while (queue_.pop(stale)) ++taken_;
  played_.store(taken_ - (renderer_ ? renderer_->pending() : 0), std::memory_order_release);
}

Pulled SpeakerStream::pull(pc::Nanos now, const Pull& pull, float* out, int room) {
  Pulled got;
  if (!renderer_ || !out || room <= 0) return got;
  if (pull.between) {
    got.frames = got.back = write_over(now, out, room);
    return got;
  }
  const int frames = std::clamp(pull.frames, 0, room);
  if (tie_.rested && !resting_.load()) {
    // Woken: the silence the device held is gone, so the clocks are tied afresh once it plays,
    // and a first note that comes late for that lands whole.
    tie_.rested = false;
    tie_.playing_from = renderer_->position();
    tie_.to_first = false;
    tie_.began = false;
    keeper_->reset();
  }
  if (pull.began) {
    // Only the first start ties the clocks; one after running dry says nothing of where it is.
    const bool first = !tie_.began && !keeper_->mapped();
    tie_.began = true;
    if (!first) return got;
  }
  // A device that says what it holds is tied by the sample it plays now, once it has begun to
  // play; one that does not, by what it asks for once it asks at an even pace.
  const std::uint64_t position = renderer_->position();
  const auto held = static_cast<std::uint64_t>(std::max(pull.held, 0));
  const std::uint64_t heard = position - std::min(position, held);
  bool tied;
  if (format_.says_held) {
    got.ran_dry = pull.dry_runs > tie_.dry_seen;
    if (got.ran_dry) dry_runs_ += pull.dry_runs - tie_.dry_seen;
    tie_.dry_seen = pull.dry_runs;
    tied = heard > tie_.playing_from || tie_.began;
  } else {
    const CallbackPace::Seen seen = pace_.pulled(static_cast<std::int64_t>(now));
    got.ran_dry = seen.ran_dry;
    dry_runs_ += seen.ran_dry ? 1 : 0;
    tied = seen.steady;
  }
  int rewound = 0;
  if (!tied) {
    keeper_->reset();
  } else {
    double offset =
        keeper_->update(static_cast<std::int64_t>(sample_of(now, format_.rate)), heard, frames);
    const std::uint64_t floor = format_.takes_back
                                    ? rewind_floor(static_cast<std::int64_t>(heard), room - frames)
                                    : NO_REWIND;
    const bool again = !tie_.to_first && tie_.again;
    if (again) tie_.again = false;
    SpeakerChange first;
    if (!tie_.to_first && !again && queue_.peek(first)) {
      // The device opened after the machine started (or played again after a rest): what it
      // played meanwhile comes now, whole, and the latency comes back down at the first long
      // silence.
      const std::int64_t extra = behind(first, offset, floor);
      if (extra > 0) {
        keeper_->set_latency(keeper_->latency() + extra);
        offset += static_cast<double>(extra);
      }
    }
    // Opened again in the middle of play (grown, or back after a loss): what was played while it
    // opened starts as soon as it can and keeps its length, rather than every note after it
    // coming that much later; that it started late is no news.
    const std::int64_t shift = again && queue_.peek(first) ? behind(first, offset, floor) : 0;
    tie_.to_first = true;
    take_changes(offset + static_cast<double>(shift), floor);
    rewound = static_cast<int>(position - renderer_->position());
    if (again) late_.seen = renderer_->late_changes();
  }
  probe(now, rewound + frames);
  render_into(out, rewound + frames);
  keep_latency();
  played_.store(taken_ - renderer_->pending(), std::memory_order_release);
  got.frames = rewound + frames;
  got.back = rewound;
  got.rest = format_.can_rest && rest_after(frames);
  return got;
}

void SpeakerStream::grew(int frames) {
  if (!renderer_ || frames <= 0) return;
  late_.base += frames;
  keeper_->set_latency(keeper_->latency() + frames);
}

void SpeakerStream::retie() {
  if (!renderer_) return;
  keeper_->reset();
  tie_.to_first = false;
  tie_.began = false;
  tie_.playing_from = renderer_->position();
}

SpeakerStream::News SpeakerStream::news() {
  const News n = news_;
  news_.fell_behind = false;
  news_.probed = false;
  return n;
}

void SpeakerStream::render_into(float* out, int frames) {
  const int channels = std::max(format_.channels, 1);
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, static_cast<int>(mono_.size()));
    renderer_->render(mono_.data(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < channels; ++ch) out[(done + i) * channels + ch] = mono_[i];
    done += n;
  }
}

std::int64_t SpeakerStream::behind(const SpeakerChange& first, double offset, std::uint64_t floor) {
  const double lands = static_cast<double>(sample_of(first.at, format_.rate)) + offset;
  if (floor != NO_REWIND && lands < static_cast<double>(renderer_->position()))
    renderer_->rewind(static_cast<std::uint64_t>(std::max(lands, 0.0)), floor);
  return std::max<std::int64_t>(
      0, static_cast<std::int64_t>(std::ceil(static_cast<double>(renderer_->position()) - lands)));
}

// The earliest sample a change may be written at, `heard` being the sample heard now, going back
// at most `room` frames.
std::uint64_t SpeakerStream::rewind_floor(std::int64_t heard, int room) const {
  const std::uint64_t position = renderer_->position();
  const std::int64_t margin = samples(REWRITE_MARGIN_SECONDS, format_.rate);
  std::uint64_t floor = static_cast<std::uint64_t>(std::max<std::int64_t>(heard + margin, 0));
  floor = std::max(floor, position - std::min<std::uint64_t>(position, std::max(room, 0)));
  // The renderer goes back only to its points, so a change placed no earlier than this one can
  // land exactly where it is placed.
  constexpr std::uint64_t GRAIN = SpeakerRenderer::GRAIN;
  return (floor + GRAIN - 1) / GRAIN * GRAIN;
}

int SpeakerStream::write_over(pc::Nanos now, float* out, int room) {
  SpeakerChange first;
  if (!format_.takes_back || !tie_.to_first || tie_.rested || !keeper_->mapped() ||
      !queue_.peek(first))
    return 0;
  const double offset = keeper_->offset();
  // The sample heard now, as the clocks were last tied.
  const std::int64_t heard = static_cast<std::int64_t>(sample_of(now, format_.rate)) +
                             static_cast<std::int64_t>(std::llround(offset)) - keeper_->latency();
  const std::uint64_t position = renderer_->position();
  take_changes(offset, rewind_floor(heard, room));
  const int rewound = static_cast<int>(position - renderer_->position());
  if (rewound == 0) return 0;
  probe(now, rewound);
  render_into(out, rewound);
  keep_latency();
  played_.store(taken_ - renderer_->pending(), std::memory_order_release);
  return rewound;
}

bool SpeakerStream::rest_after(int frames) {
  if (renderer_->sounding() || renderer_->pending() > 0) {
    tie_.silent = 0;
    return false;
  }
  tie_.silent += frames;
  // A device that can rest does once the speaker has been silent a while, so that an idle piano
  // wakes neither it nor the host; the next note wakes it as fast as ever.
  if (tie_.silent < samples(format_.rest_after_s, format_.rate)) return false;
  resting_.store(true, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  SpeakerChange next;
  // A change came meanwhile: whoever takes the flag back first, no rest.
  if (queue_.peek(next)) {
    resting_.store(false);
    return false;
  }
  tie_.rested = true;
  tie_.silent = 0;
  return true;
}

void SpeakerStream::take_changes(double offset, std::uint64_t floor) {
  const unsigned rate = format_.rate;
  SpeakerChange c;
  // What the renderer cannot hold yet stays in the queue for the next pull.
  while (renderer_->pending() < SpeakerRenderer::CAPACITY && queue_.pop(c)) {
    std::int64_t at = static_cast<std::int64_t>(sample_of(c.at, rate)) +
                      static_cast<std::int64_t>(std::llround(offset));
    // After a long silence on the machine's side a latency grown beyond what the device needs
    // comes back down, no further than to where the last change was placed, nor to what cannot
    // be written again.
    const std::int64_t wanted = late_.base + late_.margin;
    if (last_.off && c.at >= last_.at + QUIET_NS && keeper_->latency() > wanted) {
      const std::uint64_t earliest = floor == NO_REWIND ? renderer_->position() : floor;
      const std::int64_t lowest = std::max(last_.placed, static_cast<std::int64_t>(earliest));
      const std::int64_t drop = std::clamp<std::int64_t>(
          std::min(keeper_->latency() - wanted, at - lowest), 0, keeper_->latency());
      keeper_->set_latency(keeper_->latency() - drop);
      offset -= static_cast<double>(drop);
      at -= drop;
    }
    const std::uint64_t sample = at < 0 ? 0 : static_cast<std::uint64_t>(at);
    // Already rendered, but the device takes it again from there.
    if (floor != NO_REWIND && sample < renderer_->position()) renderer_->rewind(sample, floor);
    if (c.divisor != 0 && last_.divisor == 0)
      probe_.tone_at(std::max(sample, renderer_->position()));
    last_.divisor = c.divisor;
    last_.off = audible_frequency(c.divisor, rate) == 0.0;
    last_.at = c.at;
    last_.placed = static_cast<std::int64_t>(sample);
    renderer_->schedule(sample, c.divisor);
    if (placed_.said) placed_.said(placed_.user, sample, renderer_->last_scheduled());
    ++taken_;
  }
}

// A change placed where the device had already been given sound: it comes later from now on.
void SpeakerStream::keep_latency() {
  const std::uint64_t late = renderer_->late_changes();
  if (late <= late_.seen) return;
  late_.seen = late;
  if (late_.margin >= samples(MAX_MARGIN_SECONDS, format_.rate)) return;
  const std::int64_t grow = samples(GROW_SECONDS, format_.rate);
  late_.margin += grow;
  keeper_->set_latency(keeper_->latency() + grow);
  // A device that only paces itself (a file) is no one's output: a slow machine's late change
  // there is not worth a line.
  if (said_late_ || !format_.may_run_dry) return;
  said_late_ = true;
  news_.fell_behind = true;
  news_.latency_ms = 1000.0 * static_cast<double>(late_.base + late_.margin) / format_.rate;
}

void SpeakerStream::probe(pc::Nanos now, int frames) {
  const double ms = probe_.handed(now, renderer_->position(), frames, format_.rate);
  if (ms < 0) return;
  news_.probed = true;
  news_.input_to_sample_ms = ms;
  news_.latency_ms = 1000.0 * static_cast<double>(keeper_->latency()) / format_.rate;
}

}  // namespace cgapiano::audio
