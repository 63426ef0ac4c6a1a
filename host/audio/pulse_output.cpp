// PulseAudio holds a long buffer and asks for more only a few times a second, while its sink
// keeps just a few milliseconds: a change writes over what the server holds from where it lands
// on, so that a tone starts a few milliseconds after the click all the same. PipeWire's server
// takes what it holds into its graph well ahead of what is heard, so that a change written over
// it would sound later: there the buffer is kept short and asked for every few milliseconds. The
// stream is corked while the speaker is long silent, so that an idle piano costs the server
// nothing.
#include "host/audio/pulse_output.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "host/audio/output.h"
#include "host/audio/quiet.h"

namespace cgapiano::out {

namespace pulse {

namespace {
constexpr std::uint32_t FRAME_BYTES = sizeof(float);
// What the sink is asked to keep of its own, where the server takes writes over what it holds.
// The server sets it to half of what its buffer holds beyond two requests.
constexpr double SINK_SECONDS = 0.002;
// A short buffer is asked for a quarter at a time: at half, Debian's PulseAudio ran dry here now
// and then, and each request is a wake-up of both processes.
constexpr int REQUESTS_PER_BUFFER = 4;
// A server that takes writes over what it holds asks for this much at a time (40 ms), and holds
// about twice that, so that the stream wakes both processes some 25 times a second, not 500. A
// change there lands this long after the sample the server's requests say it plays (and the
// stream's margin): 7 ms, of which the sink keeps about 1.5 and a write over what the server
// holds takes well under 1 here on a loaded machine; at 10 ms a click sounded 3 ms later than
// from a short buffer.
constexpr int REQUEST_FRAMES = 1920;
constexpr double WRITE_OVER_LATENCY_SECONDS = 0.005;
// A server that does not (PipeWire's) is asked to keep this at first, the sink's own latency in
// it: 8 ms, which Debian's PulseAudio and PipeWire kept without running dry here on a loaded
// machine. Changes land that long after the sample it plays.
constexpr int SHORT_FRAMES = 384;
// Its requests say exactly what it holds, so the clocks' tie only has the message's own delay
// to allow for.
constexpr int TIE_FRAMES = 96;

std::uint32_t sink_bytes(unsigned rate) {
  return static_cast<std::uint32_t>(std::lround(SINK_SECONDS * rate)) * FRAME_BYTES;
}
}  // namespace

Buffer buffer(int frames, unsigned rate, bool writes_over) {
  const auto bytes =
      static_cast<std::uint32_t>(std::max(frames, REQUESTS_PER_BUFFER)) * FRAME_BYTES;
  Buffer b;
  if (writes_over) {
    b.tlength = 2 * bytes + 2 * sink_bytes(rate);
    b.prebuf = bytes;
    b.minreq = bytes;
  } else {
    b.tlength = bytes;
    // It plays once a request's worth is there, as the buffer may be kept fuller than that only.
    b.prebuf = bytes / REQUESTS_PER_BUFFER;
    b.minreq = bytes / REQUESTS_PER_BUFFER;
  }
  return b;
}

int asked_frames(bool writes_over, int grown) {
  return writes_over ? std::max(grown, REQUEST_FRAMES) : std::max(grown, SHORT_FRAMES);
}

Timing timing(bool writes_over, unsigned rate, int kept, int request) {
  if (writes_over)
    return {static_cast<int>(std::lround(WRITE_OVER_LATENCY_SECONDS * rate)), TIE_FRAMES, request};
  return {kept, request, kept};
}

}  // namespace pulse

namespace {

using pulse::FRAME_BYTES;

// A server that is there answers at once; one that hangs is not waited for longer than this.
constexpr auto CONNECT_LIMIT = std::chrono::milliseconds(1000);
constexpr auto LOOK_AGAIN = std::chrono::milliseconds(1);
// Room for the largest request a grown server makes (its whole buffer: twice 4096 frames and the
// sink's part), with as much again for what a change writes over.
constexpr std::size_t CHUNK_FRAMES = 16384;

void forget(pa_operation* o) {
  if (o) pa_operation_unref(o);
}

// Until `done` says so or the limit passes, with the loop's lock held and let go meanwhile.
template <typename Done>
bool wait_locked(pa_threaded_mainloop* loop, std::chrono::milliseconds limit, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    pa_threaded_mainloop_unlock(loop);
    std::this_thread::sleep_for(LOOK_AGAIN);
    pa_threaded_mainloop_lock(loop);
  }
  return true;
}

// Until `state()` is `ready`, or no longer `good` for getting there, within the connect limit:
// whether it got there. With the loop's lock held.
template <typename State, typename Good>
bool reached(pa_threaded_mainloop* loop, State state, decltype(state()) ready, Good good) {
  wait_locked(loop, CONNECT_LIMIT, [&] {
    const auto s = state();
    return s == ready || !good(s);
  });
  return state() == ready;
}

// The loop's thread must answer the server within a few milliseconds or the sound drops out: a
// real-time priority where the system grants one (5, low among the 1..99 that sound servers
// take theirs from), else nice -11, the priority PulseAudio itself asks for when it cannot have
// real time, keeps a busy machine from holding it up. Neither is needed.
void raise_priority() {
  sched_param p{};
  p.sched_priority = 5;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -11);
}

bool is_pipewire(const char* name) {
  return name && std::strstr(name, "PipeWire");
}

std::string reason(pa_context* c) {
  return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(c));
}

class PulseOutput final : public Output {
 public:
  ~PulseOutput() override { close(std::chrono::milliseconds(0)); }

  Opened open(const Want& want, Feed& feed, Got& got, std::string& why) override;
  void start() override;
  bool lost() override { return failed_.load(std::memory_order_acquire); }
  void resume() override;
  void nudge() override;
  int grow(int frames) override;
  void close(std::chrono::milliseconds drain) override;

 private:
  static void on_context(pa_context* c, void* self);
  static void on_stream(pa_stream* s, void* self);
  static void on_write(pa_stream* s, std::size_t bytes, void* self);
  static void on_underflow(pa_stream* s, void* self);
  static void on_started(pa_stream* s, void* self);
  static void on_server(pa_context* c, const pa_server_info* info, void* self);
  static void on_attr(pa_stream* s, int ok, void* self);
  static void on_drained(pa_stream* s, int ok, void* self);
  static void on_nudge(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t f,
                       void* self);
  Opened connect(std::string& why);
  bool start_stream(const Want& want, Got& got, std::string& why);
  pa_buffer_attr buffer_attr(int frames) const;
  void write(std::size_t bytes);
  void render(const audio::Pull& pull);

  // The loop's lock guards all but the atomics; the loop's thread runs every callback.
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  Feed* feed_ = nullptr;
  unsigned rate_ = 0;
  std::size_t tlength_bytes_ = 0;  // what the server keeps for us
  std::size_t fill_bytes_ = 0;     // what we keep there, no more than that
  std::int64_t since_start_ = 0;   // frames written since the stream started or resumed
  bool answered_ = false;          // the server said what it is
  bool writes_over_ = false;
  bool want_cork_ = false;
  bool started_ = false;
  bool raised_ = false;  // the loop's thread's priority, once
  bool drained_ = false;
  std::atomic<bool> corked_{false};  // resting, at the stream's word
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> underflows_{0};
  int nudge_fd_ = -1;  // an eventfd the loop watches
  pa_io_event* nudged_ = nullptr;
  std::array<float, CHUNK_FRAMES> chunk_{};
};

pa_buffer_attr PulseOutput::buffer_attr(int frames) const {
  const pulse::Buffer b = pulse::buffer(frames, rate_, writes_over_);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = b.tlength;
  attr.prebuf = b.prebuf;
  attr.minreq = b.minreq;
  return attr;
}

Opened PulseOutput::open(const Want& want, Feed& feed, Got& got, std::string& why) {
  close(std::chrono::milliseconds(0));
  feed_ = &feed;
  rate_ = want.rate;
  since_start_ = 0;
  failed_.store(false);
  started_ = false;
  corked_.store(false);
  want_cork_ = false;
  underflows_.store(0);
  const Opened connected = connect(why);
  if (connected != Opened::OK) {
    close(std::chrono::milliseconds(0));
    return connected;
  }
  pa_threaded_mainloop_lock(loop_);
  // The server answered: whatever fails now would fail for any other way to it too.
  const bool ok = start_stream(want, got, why);
  pa_threaded_mainloop_unlock(loop_);
  if (!ok) close(std::chrono::milliseconds(0));
  return ok ? Opened::OK : Opened::REFUSED;
}

// The loop running and the context ready, or why not.
Opened PulseOutput::connect(std::string& why) {
  keep_libraries_quiet();
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    why = "PulseAudio: no main loop";
    return Opened::ABSENT;
  }
  pa_proplist* props = pa_proplist_new();
  if (props) {
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "cgapiano");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "cgapiano");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  }
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "cgapiano", props);
  if (props) pa_proplist_free(props);
  if (!context_) {
    why = "PulseAudio: no context";
    return Opened::ABSENT;
  }
  pa_context_set_state_callback(context_, &PulseOutput::on_context, this);
  // A piano that starts a sound server nobody runs would be a surprise.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    why = reason(context_);
    return Opened::ABSENT;
  }
  nudge_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (nudge_fd_ < 0) {
    why = "PulseAudio: no eventfd";
    return Opened::ABSENT;
  }
  pa_threaded_mainloop_lock(loop_);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  nudged_ = api->io_new(api, nudge_fd_, PA_IO_EVENT_INPUT, &PulseOutput::on_nudge, this);
  bool ok = nudged_ && pa_threaded_mainloop_start(loop_) >= 0;
  if (!ok) why = "PulseAudio: the main loop cannot run";
  const auto context_state = [this] { return pa_context_get_state(context_); };
  if (ok && !reached(loop_, context_state, PA_CONTEXT_READY,
                     [](pa_context_state_t s) { return PA_CONTEXT_IS_GOOD(s); })) {
    why = reason(context_);
    ok = false;
  }
  pa_threaded_mainloop_unlock(loop_);
  return ok ? Opened::OK : Opened::ABSENT;
}

// With the loop's lock held, the loop running and the context ready.
bool PulseOutput::start_stream(const Want& want, Got& got, std::string& why) {
  answered_ = false;
  writes_over_ = false;
  forget(pa_context_get_server_info(context_, &PulseOutput::on_server, this));
  if (!wait_locked(loop_, CONNECT_LIMIT, [this] { return answered_ || failed_.load(); }) ||
      !answered_) {
    why = "PulseAudio: the server did not say what it is";
    return false;
  }
  // Mono floats at our rate: the server spreads them over the sink's channels and rate.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate_, 1};
  stream_ = pa_stream_new(context_, "speaker", &spec, nullptr);
  if (!stream_) {
    why = reason(context_);
    return false;
  }
  pa_stream_set_state_callback(stream_, &PulseOutput::on_stream, this);
  pa_stream_set_write_callback(stream_, &PulseOutput::on_write, this);
  pa_stream_set_underflow_callback(stream_, &PulseOutput::on_underflow, this);
  pa_stream_set_started_callback(stream_, &PulseOutput::on_started, this);
  const pa_buffer_attr attr = buffer_attr(pulse::asked_frames(writes_over_, want.frames));
  // The buffer asked for includes the sink's own part: the server sets its sink's latency to
  // suit, as a null sink's two-second blocks would not.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    why = reason(context_);
    return false;
  }
  const auto stream_state = [this] { return pa_stream_get_state(stream_); };
  if (!reached(loop_, stream_state, PA_STREAM_READY,
               [](pa_stream_state_t s) { return PA_STREAM_IS_GOOD(s); })) {
    why = reason(context_);
    return false;
  }
  const pa_sample_spec* have = pa_stream_get_sample_spec(stream_);
  const pa_buffer_attr* kept = pa_stream_get_buffer_attr(stream_);
  // What the server settled on is checked, not taken for what was asked.
  if (!have || have->format != PA_SAMPLE_FLOAT32NE || have->channels != 1 || have->rate != rate_ ||
      !kept || kept->tlength < FRAME_BYTES || kept->tlength == static_cast<std::uint32_t>(-1) ||
      kept->minreq == 0 || kept->minreq > kept->tlength) {
    why = "PulseAudio: the stream came out in a form that cannot be played";
    return false;
  }
  tlength_bytes_ = kept->tlength;
  // A server that rounds a short buffer up to its own cycle (PipeWire's is 5.3 ms) asks for more
  // than it needs: it is kept as full as we asked, and no fuller, so that a tone comes no later.
  fill_bytes_ = writes_over_ ? kept->tlength : std::min<std::size_t>(kept->tlength, attr.tlength);
  const int request = std::max(1, static_cast<int>(kept->minreq / FRAME_BYTES));
  const pulse::Timing t =
      pulse::timing(writes_over_, rate_, static_cast<int>(fill_bytes_ / FRAME_BYTES), request);
  got = Got{};
  got.rate = rate_;
  got.channels = 1;
  got.period = t.period;
  got.latency = t.latency;
  got.size = t.size;
  got.says_held = true;
  got.takes_back = true;
  got.writes_over = writes_over_;
  got.may_run_dry = true;
  got.can_rest = true;
  return true;
}

void PulseOutput::close(std::chrono::milliseconds drain) {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    if (drain.count() > 0 && !failed_.load() && !corked_.load() &&
        pa_stream_get_state(stream_) == PA_STREAM_READY) {
      drained_ = false;
      forget(pa_stream_drain(stream_, &PulseOutput::on_drained, this));
      wait_locked(loop_, drain, [this] { return drained_ || failed_.load(); });
    }
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (nudged_) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    api->io_free(nudged_);
    nudged_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  if (nudge_fd_ >= 0) ::close(nudge_fd_);
  nudge_fd_ = -1;
}

void PulseOutput::on_context(pa_context* c, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) out->failed_.store(true);
}

void PulseOutput::on_stream(pa_stream* s, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) out->failed_.store(true);
}

void PulseOutput::on_drained(pa_stream*, int, void* self) {
  static_cast<PulseOutput*>(self)->drained_ = true;
}

void PulseOutput::on_underflow(pa_stream*, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (!out->corked_.load()) out->underflows_.fetch_add(1, std::memory_order_relaxed);
}

void PulseOutput::on_write(pa_stream*, std::size_t bytes, void* self) {
  static_cast<PulseOutput*>(self)->write(bytes);
}

void PulseOutput::on_server(pa_context*, const pa_server_info* info, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  out->writes_over_ = info && !is_pipewire(info->server_name);
  out->answered_ = true;
}

void PulseOutput::on_started(pa_stream*, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  if (!out->writes_over_) return;
  // The server says so once its sink has taken the first of it, as much as the sink keeps: the
  // requests count what the server holds from past that.
  const std::int64_t taken = std::lround(pulse::SINK_SECONDS * out->rate_);
  audio::Pull started;
  started.held = static_cast<int>(
      std::clamp<std::int64_t>(out->since_start_ - taken, 0, std::numeric_limits<int>::max()));
  started.began = true;
  started.dry_runs = out->underflows_.load(std::memory_order_relaxed);
  out->render(started);
}

void PulseOutput::start() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  started_ = true;
  if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) write(0);
  pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::write(std::size_t bytes) {
  // Until the stream is ready for it the request waits: the server asks again once answered.
  if (!started_) return;
  // The first write is the opening thread's; the loop's own come after.
  if (!raised_ && pa_threaded_mainloop_in_thread(loop_)) {
    raise_priority();
    raised_ = true;
  }
  // What the server still holds ahead of what is written now.
  const std::size_t writable = pa_stream_writable_size(stream_);
  if (writable != static_cast<std::size_t>(-1)) bytes = std::max(bytes, writable);
  const std::size_t queued = tlength_bytes_ > bytes ? tlength_bytes_ - bytes : 0;
  bytes = std::min(bytes, fill_bytes_ > queued ? fill_bytes_ - queued : 0);
  audio::Pull pull;
  pull.frames = std::min(static_cast<int>(chunk_.size()), static_cast<int>(bytes / FRAME_BYTES));
  pull.held = static_cast<int>(queued / FRAME_BYTES);
  pull.dry_runs = underflows_.load(std::memory_order_relaxed);
  render(pull);
  if (failed_.load()) return;
  if (want_cork_) {
    want_cork_ = false;
    forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
  }
}

void PulseOutput::render(const audio::Pull& pull) {
  // Between requests, a corked stream has nothing to write over.
  if (!started_ || (pull.between && corked_.load()) || !stream_ ||
      pa_stream_get_state(stream_) != PA_STREAM_READY)
    return;
  const audio::Pulled got = feed_->pull(pull, chunk_.data(), static_cast<int>(chunk_.size()));
  if (got.rest) {
    corked_.store(true);
    want_cork_ = true;
  }
  const int frames = std::clamp(got.frames, 0, static_cast<int>(chunk_.size()));
  if (frames == 0) return;
  const int back = std::clamp(got.back, 0, frames);
  since_start_ += frames - back;
  // A write that starts behind the end takes the place of what the server held from there on.
  const auto offset = -static_cast<std::int64_t>(back) * static_cast<std::int64_t>(FRAME_BYTES);
  if (pa_stream_write(stream_, chunk_.data(), static_cast<std::size_t>(frames) * FRAME_BYTES,
                      nullptr, offset, PA_SEEK_RELATIVE) < 0)
    failed_.store(true);
}

void PulseOutput::nudge() {
  if (nudge_fd_ < 0 || !writes_over_) return;
  const std::uint64_t one = 1;
  // Only a full counter fails, and then the loop is woken anyway.
  [[maybe_unused]] const ssize_t n = ::write(nudge_fd_, &one, sizeof one);
}

void PulseOutput::on_nudge(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t,
                           void* self) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
  audio::Pull between;
  between.between = true;
  static_cast<PulseOutput*>(self)->render(between);
}

void PulseOutput::resume() {
  if (!loop_ || !corked_.load()) return;
  pa_threaded_mainloop_lock(loop_);
  if (corked_.load() && stream_) {
    // The server asks for a whole buffer at once, and what it held of the silence never plays.
    want_cork_ = false;
    forget(pa_stream_flush(stream_, nullptr, nullptr));
    since_start_ = 0;
    forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
    corked_.store(false);
  }
  pa_threaded_mainloop_unlock(loop_);
}

// One that takes writes over what it holds is asked for more at a time, and changes land where
// they did, as what they write over is still far from the sink; from a short buffer they land
// that much later.
int PulseOutput::grow(int frames) {
  if (!stream_) return -1;
  const pa_buffer_attr attr = buffer_attr(frames);
  const std::size_t before = fill_bytes_;
  fill_bytes_ = writes_over_ ? std::max<std::size_t>(fill_bytes_, attr.tlength) : attr.tlength;
  if (attr.tlength > tlength_bytes_) {
    pa_operation* o = pa_stream_set_buffer_attr(stream_, &attr, &PulseOutput::on_attr, this);
    if (!o) {
      fill_bytes_ = before;
      return -1;
    }
    pa_operation_unref(o);
  }
  if (writes_over_) return 0;
  return std::max(0, static_cast<int>((fill_bytes_ - std::min(before, fill_bytes_)) / FRAME_BYTES));
}

void PulseOutput::on_attr(pa_stream* s, int ok, void* self) {
  const pa_buffer_attr* kept = pa_stream_get_buffer_attr(s);
  if (!ok || !kept || kept->tlength == static_cast<std::uint32_t>(-1)) return;
  auto* out = static_cast<PulseOutput*>(self);
  out->tlength_bytes_ = kept->tlength;
  out->fill_bytes_ = std::min<std::size_t>(out->fill_bytes_, kept->tlength);
}

}  // namespace

extern const OutputRow PULSEAUDIO_OUTPUT;
const OutputRow PULSEAUDIO_OUTPUT = {"pulseaudio", "pulseaudio pulse",
                                     [] { return std::unique_ptr<Output>(new PulseOutput); }};

}  // namespace cgapiano::out
