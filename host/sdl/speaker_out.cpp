#include "host/sdl/speaker_out.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sdl/audio_device.h"

namespace cgapiano::sdl {

namespace {
// Beyond the buffer a change may wait for: the callback's own jitter.
constexpr double LATENCY_MARGIN_SECONDS = 0.002;
// A change that came too late for its place adds this much, up to the most.
constexpr double GROW_SECONDS = 0.002;
constexpr double MAX_MARGIN_SECONDS = 0.1;
// After the speaker has been off this long the latency may come back down: no note or rest that
// a listener could time is bent by it.
constexpr double QUIET_SECONDS = 0.5;
// A device runs at its pace once its last few callbacks came, together, at least this many
// buffers apart, and none of them more than this many after the one before.
constexpr int SETTLED_BUFFERS = 2;
constexpr int STEADY_BUFFERS = 3;
// A callback this many buffers (and a little) after the last means the server had nothing left
// to play: it is opened again with buffers twice as long, up to the most.
constexpr int DRY_BUFFERS = 2;
constexpr double DRY_SLACK_SECONDS = 0.002;
constexpr int MAX_FRAMES = 4096;
// A device that has asked for nothing this long is gone, whether or not its driver says so
// (SDL's PipeWire driver says nothing when the server is restarted under it).
constexpr auto STALL_LIMIT = std::chrono::seconds(1);
// A device gone away is looked for again at most this often.
constexpr auto RETRY_INTERVAL = std::chrono::seconds(2);
// On the way out the device plays what it was given, the last stop included, but a stalled one
// does not hold the program up for longer than this.
constexpr auto DRAIN_LIMIT = std::chrono::milliseconds(300);
// Samples rendered at a time before they are spread over the device's channels.
constexpr std::size_t CHUNK = 1024;
// A PulseAudio server that takes writes over what it holds asks for this much at a time (40 ms),
// and holds about twice that, so that the stream wakes both processes some 25 times a second,
// not 500. A change there lands this long after the sample the server's requests say it plays
// (and the margin): 7 ms, of which the sink keeps about 1.5 and a write over what the server
// holds takes well under 1 here on a loaded machine; at 10 ms a click sounded 3 ms later than
// from a short buffer.
constexpr int PULSE_REQUEST_FRAMES = 1920;
constexpr double PULSE_LATENCY_SECONDS = 0.005;
// A server that does not (PipeWire's) is asked to keep this at first, the sink's own latency in
// it: 8 ms, which Debian's PulseAudio and PipeWire kept without running dry here on a loaded
// machine. Changes land that long after the sample it plays.
constexpr int PULSE_FRAMES = 384;
// Its requests say exactly what it holds, so the clocks' tie only has the message's own delay
// to allow for.
constexpr int PULSE_TIE_FRAMES = 96;
// A server that ran dry is asked for this much more each time, up to the most.
constexpr double PULSE_GROWTH = 1.5;
// What the server holds this close to the sample heard may already be on its way to the sink.
constexpr double REWRITE_MARGIN_SECONDS = 0.003;
// No going back over what was rendered.
constexpr std::uint64_t NO_REWIND = ~std::uint64_t{0};
// After the speaker has been silent this long the stream is paused, so that an idle piano
// wakes neither the server nor itself; the next note starts it again as fast as ever.
constexpr double PAUSE_AFTER_SECONDS = 2.0;

// SDL_AUDIODRIVER names the output: unset, ours to choose; "pulseaudio" is our own client.
enum class Want { ANY, PULSE, SDL };
Want wanted_output() {
  const char* named = std::getenv("SDL_AUDIODRIVER");
  if (!named || !*named) return Want::ANY;
  std::string first(named);
  first = first.substr(0, first.find(','));
  return first == "pulseaudio" || first == "pulse" ? Want::PULSE : Want::SDL;
}

Clock::rep ticks_of(Clock::time_point t) {
  return t.time_since_epoch().count();
}

// The machine's time at host time `wall`, both on the steady clock's ticks.
pc::Nanos machine_time(Clock::rep wall, Clock::rep origin) {
  return static_cast<pc::Nanos>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::duration(wall - origin)).count());
}

std::int64_t samples(double seconds, unsigned rate) {
  return static_cast<std::int64_t>(std::lround(seconds * rate));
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

// Main thread only, as every start and end of the opening thread.
void SpeakerOut::open() {
  if (looking_.load() || state_.load() == State::OPENING || state_.load() == State::OPEN) return;
  if (opener_.joinable()) opener_.join();
  state_.store(State::OPENING, std::memory_order_release);
  looking_.store(lost_.load());
  opener_ = std::thread([this] { open_in_background(); });
}

void SpeakerOut::open_in_background() {
  for (;;) {
    state_.store(State::OPENING, std::memory_order_release);
    std::string why;
    if (try_open(why)) break;
    // What was played meanwhile is not played later: no consumer runs, so this thread is it.
    audio::TimedChange stale;
    while (queue_.pop(stale)) ++taken_;
    state_.store(State::SILENT, std::memory_order_release);
    if (!lost_) {
      std::fprintf(stderr, "cgapiano: no audio device (%s); playing silently\n", why.c_str());
      break;
    }
    // A device gone away is looked for again now and then, so that it is there by the next note.
    std::unique_lock<std::mutex> wait(look_lock_);
    look_again_.wait_for(wait, RETRY_INTERVAL, [this] { return stop_looking_ || look_now_; });
    look_now_ = false;
    if (stop_looking_) break;
  }
  looking_.store(false);
}

bool SpeakerOut::try_open(std::string& why) {
  const Want want = wanted_output();
  if (want != Want::SDL && open_pulse(why)) return true;
  if (want == Want::PULSE) return false;
  SDL_AudioSpec got{};
  const SDL_AudioDeviceID device = open_output(&SpeakerOut::callback, this, min_frames_, got, why);
  if (device == 0) return false;
  prepare_spec(got);
  const char* driver = SDL_GetCurrentAudioDriver();
  may_run_dry_ = may_run_dry(driver ? driver : "");
  {
    const std::lock_guard<std::mutex> hold(device_lock_);
    device_ = device;
  }
  state_.store(State::OPEN, std::memory_order_release);
  SDL_PauseAudioDevice(device, 0);
  return true;
}

bool SpeakerOut::open_pulse(std::string& why) {
  auto out = std::make_unique<PulseOutput>();
  PulseOutput::Format got;
  PulseOutput::Ask ask;
  ask.request = PULSE_REQUEST_FRAMES;
  ask.buffer = std::max(min_frames_, PULSE_FRAMES);
  if (!out->open(&SpeakerOut::pulse_render, this, OUTPUT_RATE, ask, got, why)) return false;
  const std::int64_t margin = samples(LATENCY_MARGIN_SECONDS, got.rate);
  if (got.writes_over)
    prepare_for(got.rate, 1, PULSE_TIE_FRAMES, samples(PULSE_LATENCY_SECONDS, got.rate) + margin);
  else
    prepare_for(got.rate, 1, got.request, got.buffer + margin);
  pulse_writes_over_ = got.writes_over;
  pulse_size_ = got.writes_over ? got.request : got.buffer;
  underflows_seen_ = 0;
  silent_frames_ = 0;
  paused_by_us_ = false;
  may_run_dry_ = true;
  {
    const std::lock_guard<std::mutex> hold(device_lock_);
    pulse_ = std::move(out);
  }
  state_.store(State::OPEN, std::memory_order_release);
  pulse_->start();
  return true;
}

void SpeakerOut::prepare(const SDL_AudioSpec& got) {
  prepare_spec(got);
  state_.store(State::OPEN, std::memory_order_release);
}

void SpeakerOut::prepare(unsigned rate, int period, std::int64_t latency) {
  prepare_for(rate, 1, period, latency);
  state_.store(State::OPEN, std::memory_order_release);
}

void SpeakerOut::prepare_spec(const SDL_AudioSpec& got) {
  prepare_for(static_cast<unsigned>(got.freq), got.channels, got.samples,
              got.samples + samples(LATENCY_MARGIN_SECONDS, static_cast<unsigned>(got.freq)));
  spec_ = got;
}

void SpeakerOut::prepare_for(unsigned rate, int channels, int period, std::int64_t latency) {
  spec_ = SDL_AudioSpec{};
  spec_.freq = static_cast<int>(rate);
  spec_.format = AUDIO_F32SYS;
  spec_.channels = static_cast<Uint8>(channels);
  spec_.samples = static_cast<Uint16>(std::clamp(period, 1, 65535));
  if (renderer_) late_total_ += renderer_->late_changes();
  renderer_ = std::make_unique<audio::SpeakerRenderer>(rate);
  mono_.assign(CHUNK, 0.0f);
  base_latency_ = latency;
  // A server that asks for buffers in bursts moves the callback's time by up to half a buffer
  // either way: that is no drift, and following it would bend the notes.
  keeper_ = std::make_unique<audio::LatencyKeeper>(rate, base_latency_,
                                                   std::max(0.0005, 0.5 * period / rate));
  margin_ = 0;
  late_seen_ = 0;
  last_divisor_is_off_ = true;
  last_at_ns_ = 0;
  last_placed_ = 0;
  callbacks_ = 0;
  playing_from_ = 0;
  steady_ = false;
  tied_to_first_ = false;
  server_plays_ = false;
  last_divisor_ = 0;
  played_.store(taken_, std::memory_order_release);
}

void SpeakerOut::close() {
  {
    const std::lock_guard<std::mutex> hold(look_lock_);
    stop_looking_ = true;
  }
  look_again_.notify_all();
  if (opener_.joinable()) opener_.join();
  const std::lock_guard<std::mutex> hold(device_lock_);
  if (device_ == 0 && !pulse_) return;
  const std::uint64_t given = given_;
  const auto give_up = Clock::now() + DRAIN_LIMIT;
  while (played_.load(std::memory_order_acquire) < given && Clock::now() < give_up &&
         !(pulse_ && pulse_->failed()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // What the server still holds is played out too, within the same limit.
  if (pulse_)
    pulse_->close(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(give_up - Clock::now(), Clock::duration::zero())));
  close_device();
  state_.store(State::CLOSED, std::memory_order_release);
  // The output's thread has ended, so what it counted can be read.
  if (probes_)
    std::fprintf(
        stderr, "probe audio ran dry %llu times, late changes %llu\n",
        static_cast<unsigned long long>(underflows_total_ + dry_runs_.load()),
        static_cast<unsigned long long>(late_total_ + (renderer_ ? renderer_->late_changes() : 0)));
}

// With device_lock_ held. The output's thread has ended before the output is let go, so that
// no callback finds it half gone.
void SpeakerOut::close_device() {
  if (pulse_) {
    pulse_->close(std::chrono::milliseconds(0));
    underflows_total_ += pulse_->underflows();
    pulse_.reset();
  }
  if (device_ != 0) close_output(device_);
  device_ = 0;
  last_heard_.store(0, std::memory_order_relaxed);
}

void SpeakerOut::grow_if_dry() {
  const int dry = dry_runs_.load(std::memory_order_relaxed);
  if (dry == dry_runs_seen_) return;
  dry_runs_seen_ = dry;
  const std::lock_guard<std::mutex> hold(device_lock_);
  if (pulse_ || device_ == 0 || spec_.samples >= MAX_FRAMES) return;
  min_frames_ = 2 * spec_.samples;
  std::fprintf(stderr, "cgapiano: the audio server ran dry; asking it for %.0f ms buffers\n",
               1000.0 * min_frames_ / spec_.freq);
  state_.store(State::CLOSED, std::memory_order_release);
  close_output(device_);
  device_ = 0;
  last_heard_.store(0, std::memory_order_relaxed);
  reopened_.store(true);
  open();
}

bool SpeakerOut::stalled() const {
  // The server says when it goes away; it may also rightly ask for nothing for a while (paused,
  // or a sink finishing a long block before it takes our latency).
  if (pulse_) return pulse_->failed();
  const Clock::rep heard = last_heard_.load(std::memory_order_relaxed);
  return heard != 0 && ticks_of(Clock::now()) - heard >
                           std::chrono::duration_cast<Clock::duration>(STALL_LIMIT).count();
}

void SpeakerOut::change(pc::Nanos at, std::uint32_t divisor) {
  grow_if_dry();
  if (state_.load(std::memory_order_acquire) == State::OPEN && stalled()) {
    const std::lock_guard<std::mutex> hold(device_lock_);
    lose_device();
  }
  switch (state_.load(std::memory_order_acquire)) {
    case State::OPEN:
      // Full means the audio thread has stalled for many buffers; wait for it a little rather
      // than lose a change (a lost stop would hold a note for ever).
      for (int tries = 0; !queue_.push({at, divisor}); ++tries) {
        if (tries == 20) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ++given_;
      if (pulse_) {
        // Pairs with the fence where the stream is paused: either that sees this change, or
        // this sees the pause.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (pulse_->paused()) {
          last_heard_.store(ticks_of(Clock::now()), std::memory_order_relaxed);
          pulse_->resume();
        } else {
          pulse_->nudge();
        }
      }
      return;
    case State::OPENING:
      if (queue_.push({at, divisor})) ++given_;
      return;
    case State::SILENT:
    case State::CLOSED:
      return;
  }
}

void SpeakerOut::device_event(const SDL_AudioDeviceEvent& e) {
  if (e.iscapture) return;
  if (e.type == SDL_AUDIODEVICEADDED) {
    if (looking_.load()) {
      {
        const std::lock_guard<std::mutex> hold(look_lock_);
        look_now_ = true;
      }
      look_again_.notify_all();
    }
    return;
  }
  if (e.type != SDL_AUDIODEVICEREMOVED) return;
  const std::lock_guard<std::mutex> hold(device_lock_);
  if (device_ != 0 && e.which == device_) lose_device();
}

// With device_lock_ held.
void SpeakerOut::lose_device() {
  if (device_ == 0 && !pulse_) return;
  state_.store(State::SILENT, std::memory_order_release);
  close_device();
  if (!lost_)
    std::fprintf(stderr,
                 "cgapiano: the audio device went away; playing silently until one comes back\n");
  lost_ = true;
  // Nothing renders now, so what the device never played is let go here.
  audio::TimedChange stale;
  while (queue_.pop(stale)) ++taken_;
  reopened_.store(true);
  open();
}

void SDLCALL SpeakerOut::callback(void* self, Uint8* stream, int len) {
  static_cast<SpeakerOut*>(self)->fill_device_buffer(stream, len);
}

int SpeakerOut::pulse_render(void* self, float* out, int room, const PulseOutput::Request& request,
                             int* back) {
  auto* me = static_cast<SpeakerOut*>(self);
  *back = 0;
  if (request.queued < 0) {
    *back = me->write_over(out, room);
    return *back;
  }
  if (request.started) {
    // Only the first sample's start ties the clocks; one after the server ran dry says nothing
    // of where the stream is.
    const bool news = !me->server_plays_ && !me->keeper_->mapped();
    me->server_plays_ = true;
    if (!news) return 0;
  }
  return me->fill(out, request.frames, request.queued, room, back);
}

void SpeakerOut::fill_device_buffer(Uint8* stream, int len) {
  if (len <= 0) return;
  const int frame_bytes = static_cast<int>(sizeof(float)) * spec_.channels;
  const int frames = renderer_ && frame_bytes > 0 ? len / frame_bytes : 0;
  if (frames > 0) fill(reinterpret_cast<float*>(stream), frames);
  // A length that is no whole number of frames: the part frame is silence.
  std::memset(stream + frames * frame_bytes, 0,
              static_cast<std::size_t>(len - frames * frame_bytes));
}

bool SpeakerOut::settled(Clock::rep wall) {
  const Clock::rep since = wall - last_callback_;
  last_callback_ = wall;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(spec_.samples) / spec_.freq));
  if (steady_) {
    const auto slack = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(DRY_SLACK_SECONDS));
    if (may_run_dry_ && since > DRY_BUFFERS * period.count() + slack.count())
      dry_runs_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // A device first fills its buffer with callbacks back to back (SDL's ALSA driver hands over
  // three or four at once); tied then, the clocks are that far off once it runs at its pace, and
  // following that back stretches the first notes. A server that asks in bursts evens out over
  // the few callbacks, and one that stalled while it started is waited for again.
  gaps_[static_cast<std::size_t>(callbacks_) % gaps_.size()] = since;
  ++callbacks_;
  Clock::rep spread = 0;
  bool stall = false;
  for (const Clock::rep gap : gaps_) {
    spread += gap;
    stall = stall || gap >= STEADY_BUFFERS * period.count();
  }
  steady_ = callbacks_ > static_cast<int>(gaps_.size()) && !stall &&
            spread >= SETTLED_BUFFERS * period.count();
  return steady_;
}

int SpeakerOut::fill(float* out, int frames, int queued, int room, int* back) {
  const Clock::rep wall = ticks_of(Clock::now());
  last_heard_.store(wall, std::memory_order_relaxed);
  const Clock::rep origin = origin_.load(std::memory_order_acquire);
  if (origin != mapped_origin_ || paused_by_us_) {
    mapped_origin_ = origin;
    keeper_->reset();
  }
  if (paused_by_us_) {
    // Played again: the silence the server held is gone, so the clocks are tied afresh once it
    // plays, and a first note that comes late for that lands whole.
    paused_by_us_ = false;
    playing_from_ = renderer_->position();
    tied_to_first_ = false;
    server_plays_ = false;
  }
  const pc::Nanos now = machine_time(wall, origin);
  const unsigned rate = renderer_->sample_rate();
  // A device that says what it holds is tied by the sample it plays now, once it has started to
  // play; one that does not, by what it asks for once it asks at an even pace.
  const std::uint64_t position = renderer_->position();
  const std::uint64_t heard =
      queued >= 0 ? position - std::min<std::uint64_t>(position, static_cast<std::uint64_t>(queued))
                  : position;
  if (queued >= 0 && pulse_) grow_pulse_if_dry();
  int rewound = 0;
  if (queued < 0 ? !settled(wall) : heard <= playing_from_ && !server_plays_) {
    keeper_->reset();
  } else {
    double offset =
        keeper_->update(static_cast<std::int64_t>(audio::sample_of(now, rate)), heard, frames);
    const std::uint64_t floor =
        back ? rewind_floor(static_cast<std::int64_t>(heard), room - frames) : NO_REWIND;
    audio::TimedChange first;
    const bool reopened = !tied_to_first_ && reopened_.exchange(false);
    if (!tied_to_first_ && !reopened && queue_.peek(first)) {
      // The device opened after the machine started (or played again after a pause): what it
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
    const std::int64_t shift = reopened && queue_.peek(first) ? behind(first, offset, floor) : 0;
    tied_to_first_ = true;
    take_changes(now, offset + static_cast<double>(shift), floor);
    rewound = static_cast<int>(position - renderer_->position());
    if (reopened) late_seen_ = renderer_->late_changes();
  }
  probe(now, rewound + frames);
  render_into(out, rewound + frames);
  keep_latency();
  played_.store(taken_ - renderer_->pending(), std::memory_order_release);
  if (queued >= 0 && pulse_) pause_when_idle(frames);
  if (back) *back = rewound;
  return rewound + frames;
}

void SpeakerOut::render_into(float* out, int frames) {
  const int channels = spec_.channels;
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, static_cast<int>(mono_.size()));
    renderer_->render(mono_.data(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < channels; ++ch) out[(done + i) * channels + ch] = mono_[i];
    done += n;
  }
}

std::int64_t SpeakerOut::behind(const audio::TimedChange& first, double offset,
                                std::uint64_t floor) {
  const double lands =
      static_cast<double>(audio::sample_of(first.at_ns, renderer_->sample_rate())) + offset;
  if (floor != NO_REWIND && lands < static_cast<double>(renderer_->position()))
    renderer_->rewind(static_cast<std::uint64_t>(std::max(lands, 0.0)), floor);
  return std::max<std::int64_t>(
      0, static_cast<std::int64_t>(std::ceil(static_cast<double>(renderer_->position()) - lands)));
}

std::uint64_t SpeakerOut::rewind_floor(std::int64_t heard, int room) const {
  const std::uint64_t position = renderer_->position();
  const std::int64_t margin = samples(REWRITE_MARGIN_SECONDS, renderer_->sample_rate());
  std::uint64_t floor = static_cast<std::uint64_t>(std::max<std::int64_t>(heard + margin, 0));
  floor = std::max(floor, position - std::min<std::uint64_t>(position, std::max(room, 0)));
  // The renderer goes back only to its points, so a change placed no earlier than this one can
  // land exactly where it is placed.
  constexpr std::uint64_t GRAIN = audio::SpeakerRenderer::GRAIN;
  return (floor + GRAIN - 1) / GRAIN * GRAIN;
}

int SpeakerOut::write_over(float* out, int room) {
  audio::TimedChange first;
  if (!renderer_ || !tied_to_first_ || paused_by_us_ || !keeper_->mapped() || !queue_.peek(first))
    return 0;
  const Clock::rep origin = origin_.load(std::memory_order_acquire);
  if (origin != mapped_origin_) return 0;
  const pc::Nanos now = machine_time(ticks_of(Clock::now()), origin);
  const unsigned rate = renderer_->sample_rate();
  const double offset = keeper_->offset();
  // The sample heard now, as the clocks were last tied.
  const std::int64_t heard = static_cast<std::int64_t>(audio::sample_of(now, rate)) +
                             static_cast<std::int64_t>(std::llround(offset)) - keeper_->latency();
  const std::uint64_t position = renderer_->position();
  take_changes(now, offset, rewind_floor(heard, room));
  const int rewound = static_cast<int>(position - renderer_->position());
  if (rewound == 0) return 0;
  probe(now, rewound);
  render_into(out, rewound);
  keep_latency();
  played_.store(taken_ - renderer_->pending(), std::memory_order_release);
  return rewound;
}

// Output thread, PulseAudio only.
void SpeakerOut::pause_when_idle(int frames) {
  if (renderer_->sounding() || renderer_->pending() > 0) {
    silent_frames_ = 0;
    return;
  }
  silent_frames_ += frames;
  if (silent_frames_ < samples(PAUSE_AFTER_SECONDS, renderer_->sample_rate())) return;
  pulse_->pause_after_this();
  std::atomic_thread_fence(std::memory_order_seq_cst);
  audio::TimedChange next;
  if (queue_.peek(next)) {
    pulse_->stay_playing();
    return;
  }
  paused_by_us_ = true;
  silent_frames_ = 0;
}

// Output thread, PulseAudio only: the server had nothing to play, so it is asked for more. One
// that takes writes over what it holds is asked for more at a time, and changes land where they
// did, as what they write over is still far from the sink; from a short buffer they land that
// much later. Said once.
void SpeakerOut::grow_pulse_if_dry() {
  const std::uint64_t under = pulse_->underflows();
  if (under == underflows_seen_) return;
  underflows_seen_ = under;
  const int grown = std::min(MAX_FRAMES, static_cast<int>(pulse_size_ * PULSE_GROWTH));
  if (grown <= pulse_size_ || !pulse_->grow(grown)) return;
  const int added = grown - pulse_size_;
  pulse_size_ = grown;
  const unsigned rate = renderer_->sample_rate();
  if (!pulse_writes_over_) {
    base_latency_ += added;
    keeper_->set_latency(keeper_->latency() + added);
  }
  if (!said_dry_)
    std::fprintf(stderr, "cgapiano: the audio server ran dry; asking it to keep %.0f ms\n",
                 1000.0 * (pulse_writes_over_ ? 2 * grown : grown) / rate);
  said_dry_ = true;
}

void SpeakerOut::take_changes(pc::Nanos, double offset, std::uint64_t rewind_floor) {
  const unsigned rate = renderer_->sample_rate();
  const auto quiet = static_cast<pc::Nanos>(QUIET_SECONDS * 1e9);
  audio::TimedChange c;
  // What the renderer cannot hold yet stays in the queue for the next buffer.
  while (renderer_->pending() < audio::SpeakerRenderer::CAPACITY && queue_.pop(c)) {
    std::int64_t at = static_cast<std::int64_t>(audio::sample_of(c.at_ns, rate)) +
                      static_cast<std::int64_t>(std::llround(offset));
    // After a long silence on the machine's side a latency grown beyond what the device needs
    // comes back down, no further than to where the last change was placed, nor to what cannot
    // be written again.
    const std::int64_t wanted = base_latency_ + margin_;
    if (last_divisor_is_off_ && c.at_ns >= last_at_ns_ + quiet && keeper_->latency() > wanted) {
      const std::uint64_t earliest =
          rewind_floor == NO_REWIND ? renderer_->position() : rewind_floor;
      const std::int64_t floor = std::max(last_placed_, static_cast<std::int64_t>(earliest));
      const std::int64_t drop = std::clamp<std::int64_t>(
          std::min(keeper_->latency() - wanted, at - floor), 0, keeper_->latency());
      keeper_->set_latency(keeper_->latency() - drop);
      offset -= static_cast<double>(drop);
      at -= drop;
    }
    const std::uint64_t sample = at < 0 ? 0 : static_cast<std::uint64_t>(at);
    // Already rendered, but the device takes it again from there.
    if (rewind_floor != NO_REWIND && sample < renderer_->position())
      renderer_->rewind(sample, rewind_floor);
    if (probes_ && c.divisor != 0 && last_divisor_ == 0) {
      const pc::Nanos input = probe_input_.exchange(0, std::memory_order_relaxed);
      if (input != 0 && probe_sample_ < 0) {
        probe_from_ = input - 1;
        probe_sample_ = static_cast<std::int64_t>(std::max(sample, renderer_->position()));
      }
    }
    last_divisor_ = c.divisor;
    last_divisor_is_off_ = audio::audible_frequency(c.divisor, rate) == 0.0;
    last_at_ns_ = c.at_ns;
    last_placed_ = static_cast<std::int64_t>(sample);
    renderer_->schedule(sample, c.divisor);
    ++taken_;
  }
}

// A change placed where the device had already been given sound: it comes later from now on,
// said once.
void SpeakerOut::keep_latency() {
  const unsigned rate = renderer_->sample_rate();
  const std::uint64_t late = renderer_->late_changes();
  if (late > late_seen_) {
    late_seen_ = late;
    if (margin_ < samples(MAX_MARGIN_SECONDS, rate)) {
      const std::int64_t grow = samples(GROW_SECONDS, rate);
      margin_ += grow;
      keeper_->set_latency(keeper_->latency() + grow);
      // SDL's file-writing driver is no one's output: a slow machine's late change there is not
      // worth a line.
      if (!said_late_ && may_run_dry_)
        std::fprintf(stderr,
                     "cgapiano: the audio device fell behind; sounding later to keep up "
                     "(%.1f ms)\n",
                     1000.0 * static_cast<double>(base_latency_ + margin_) / rate);
      said_late_ = true;
    }
  }
}

void SpeakerOut::probe(pc::Nanos now, int frames) {
  const std::int64_t first = static_cast<std::int64_t>(renderer_->position());
  if (!probes_ || probe_sample_ < first || probe_sample_ >= first + frames) return;
  // The tone's first sample goes to the device now, this far into the buffer.
  const unsigned rate = renderer_->sample_rate();
  const double handed =
      static_cast<double>(now) + static_cast<double>(probe_sample_ - first) * 1e9 / rate;
  std::fprintf(stderr,
               "probe input-to-sample %.2f ms (buffer %d frames, late changes %llu, latency "
               "%.1f ms)\n",
               (handed - static_cast<double>(probe_from_)) / 1e6, frames,
               static_cast<unsigned long long>(renderer_->late_changes()),
               1000.0 * static_cast<double>(keeper_->latency()) / rate);
  probe_sample_ = -1;
}

}  // namespace cgapiano::sdl
