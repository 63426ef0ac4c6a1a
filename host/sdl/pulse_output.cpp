#include "host/sdl/pulse_output.h"

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace cgapiano::sdl {

namespace {
constexpr std::size_t FRAME_BYTES = sizeof(float);
// What the sink is asked to keep of its own, where the server takes writes over what it holds.
// The server sets it to half of what its buffer holds beyond two requests.
constexpr double SINK_SECONDS = 0.002;
// A short buffer is asked for a quarter at a time: at half, Debian's PulseAudio ran dry here now
// and then, and each request is a wake-up of both processes.
constexpr int REQUESTS_PER_BUFFER = 4;
// A server that is there answers at once; one that hangs is not waited for longer than this.
constexpr auto CONNECT_LIMIT = std::chrono::milliseconds(1000);
constexpr auto LOOK_AGAIN = std::chrono::milliseconds(1);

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
// real-time priority where the system grants one (low, as sound servers take for their own),
// else a higher one among the rest, keeps a busy machine from holding it up. Neither is needed.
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
}  // namespace

pa_buffer_attr PulseOutput::buffer_attr(int frames) const {
  const auto bytes =
      static_cast<std::uint32_t>(std::max(frames, REQUESTS_PER_BUFFER) * FRAME_BYTES);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  if (writes_over_) {
    const auto sink = static_cast<std::uint32_t>(std::lround(SINK_SECONDS * rate_) * FRAME_BYTES);
    attr.tlength = 2 * bytes + 2 * sink;
    attr.prebuf = bytes;
    attr.minreq = bytes;
  } else {
    attr.tlength = bytes;
    // It plays once a request's worth is there, as the buffer may be kept fuller than that only.
    attr.prebuf = bytes / REQUESTS_PER_BUFFER;
    attr.minreq = bytes / REQUESTS_PER_BUFFER;
  }
  return attr;
}

bool PulseOutput::open(Render render, void* user, unsigned rate, const Ask& ask, Format& got,
                       std::string& why) {
  close(std::chrono::milliseconds(0));
  render_ = render;
  user_ = user;
  rate_ = rate;
  since_start_ = 0;
  failed_.store(false);
  started_ = false;
  paused_.store(false);
  want_pause_ = false;
  underflows_.store(0);
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    why = "PulseAudio: no main loop";
    return false;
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
    close(std::chrono::milliseconds(0));
    return false;
  }
  pa_context_set_state_callback(context_, &PulseOutput::on_context, this);
  // A piano that starts a sound server nobody runs would be a surprise.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    why = reason(context_);
    close(std::chrono::milliseconds(0));
    return false;
  }
  nudge_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (nudge_fd_ < 0) {
    why = "PulseAudio: no eventfd";
    close(std::chrono::milliseconds(0));
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  nudged_ = api->io_new(api, nudge_fd_, PA_IO_EVENT_INPUT, &PulseOutput::on_nudge, this);
  const bool ok =
      nudged_ && pa_threaded_mainloop_start(loop_) >= 0 && start_stream(rate, ask, got, why);
  if (!nudged_) why = "PulseAudio: the main loop cannot watch a file";
  pa_threaded_mainloop_unlock(loop_);
  if (!ok) close(std::chrono::milliseconds(0));
  return ok;
}

// With the loop's lock held and the loop running.
bool PulseOutput::start_stream(unsigned rate, const Ask& ask, Format& got, std::string& why) {
  const auto context_state = [this] { return pa_context_get_state(context_); };
  if (!reached(loop_, context_state, PA_CONTEXT_READY,
               [](pa_context_state_t s) { return PA_CONTEXT_IS_GOOD(s); })) {
    why = reason(context_);
    return false;
  }
  answered_ = false;
  writes_over_ = false;
  forget(pa_context_get_server_info(context_, &PulseOutput::on_server, this));
  if (!wait_locked(loop_, CONNECT_LIMIT, [this] { return answered_ || failed_.load(); }) ||
      !answered_) {
    why = "PulseAudio: the server did not say what it is";
    return false;
  }
  // Mono floats at our rate: the server spreads them over the sink's channels and rate.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
  stream_ = pa_stream_new(context_, "speaker", &spec, nullptr);
  if (!stream_) {
    why = reason(context_);
    return false;
  }
  pa_stream_set_state_callback(stream_, &PulseOutput::on_stream, this);
  pa_stream_set_write_callback(stream_, &PulseOutput::on_write, this);
  pa_stream_set_underflow_callback(stream_, &PulseOutput::on_underflow, this);
  pa_stream_set_started_callback(stream_, &PulseOutput::on_started, this);
  const int asked = writes_over_ ? ask.request : ask.buffer;
  const pa_buffer_attr attr = buffer_attr(asked);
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
  if (!have || have->format != PA_SAMPLE_FLOAT32NE || have->channels != 1 || have->rate != rate ||
      !kept || kept->tlength < FRAME_BYTES || kept->tlength == static_cast<std::uint32_t>(-1) ||
      kept->minreq == 0 || kept->minreq > kept->tlength) {
    why = "PulseAudio: the stream came out in a form that cannot be played";
    return false;
  }
  tlength_bytes_ = kept->tlength;
  // A server that rounds a short buffer up to its own cycle (PipeWire's is 5.3 ms) asks for more
  // than it needs: it is kept as full as we asked, and no fuller, so that a tone comes no later.
  fill_bytes_ = writes_over_ ? kept->tlength : std::min<std::size_t>(kept->tlength, attr.tlength);
  got.rate = rate;
  got.buffer = static_cast<int>(fill_bytes_ / FRAME_BYTES);
  got.request = std::max(1, static_cast<int>(kept->minreq / FRAME_BYTES));
  got.writes_over = writes_over_;
  return true;
}

void PulseOutput::close(std::chrono::milliseconds drain) {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    if (drain.count() > 0 && !failed_.load() && !paused_.load() &&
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
  if (!out->paused_.load()) out->underflows_.fetch_add(1, std::memory_order_relaxed);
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
  const std::int64_t taken = std::lround(SINK_SECONDS * out->rate_);
  Request started;
  started.queued = static_cast<int>(
      std::clamp<std::int64_t>(out->since_start_ - taken, 0, std::numeric_limits<int>::max()));
  started.started = true;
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
  // Until the renderer is ready the request waits: the stream starts only once it is answered.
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
  Request request;
  request.frames = std::min(static_cast<int>(chunk_.size()), static_cast<int>(bytes / FRAME_BYTES));
  request.queued = static_cast<int>(queued / FRAME_BYTES);
  render(request);
  if (failed_.load()) return;
  if (want_pause_) {
    want_pause_ = false;
    forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
  }
}

void PulseOutput::render(const Request& request) {
  // Between requests, a paused stream has nothing to write over.
  const bool between = request.queued < 0;
  if (!started_ || (between && paused_.load()) || !stream_ ||
      pa_stream_get_state(stream_) != PA_STREAM_READY)
    return;
  int back = 0;
  const int frames = render_(user_, chunk_.data(), static_cast<int>(chunk_.size()), request, &back);
  send(frames, back);
}

bool PulseOutput::send(int frames, int back) {
  if (frames <= 0) return true;
  since_start_ += frames - back;
  // A write that starts behind the end takes the place of what the server held from there on.
  const auto offset = -static_cast<std::int64_t>(back) * static_cast<std::int64_t>(FRAME_BYTES);
  if (pa_stream_write(stream_, chunk_.data(), static_cast<std::size_t>(frames) * FRAME_BYTES,
                      nullptr, offset, PA_SEEK_RELATIVE) < 0) {
    failed_.store(true);
    return false;
  }
  return true;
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
  static_cast<PulseOutput*>(self)->render(Request{});
}

void PulseOutput::pause_after_this() {
  paused_.store(true, std::memory_order_seq_cst);
  want_pause_ = true;
}

void PulseOutput::stay_playing() {
  want_pause_ = false;
  paused_.store(false, std::memory_order_seq_cst);
}

void PulseOutput::resume() {
  if (!loop_ || !paused_.load(std::memory_order_seq_cst)) return;
  pa_threaded_mainloop_lock(loop_);
  if (paused_.load() && stream_) {
    // The server asks for a whole buffer at once, and what it held of the silence never plays.
    forget(pa_stream_flush(stream_, nullptr, nullptr));
    since_start_ = 0;
    forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
    paused_.store(false, std::memory_order_seq_cst);
  }
  pa_threaded_mainloop_unlock(loop_);
}

bool PulseOutput::grow(int frames) {
  const pa_buffer_attr attr = buffer_attr(frames);
  fill_bytes_ = writes_over_ ? std::max<std::size_t>(fill_bytes_, attr.tlength) : attr.tlength;
  if (attr.tlength <= tlength_bytes_) return true;
  pa_operation* o = pa_stream_set_buffer_attr(stream_, &attr, &PulseOutput::on_attr, this);
  if (!o) return false;
  pa_operation_unref(o);
  return true;
}

void PulseOutput::on_attr(pa_stream* s, int ok, void* self) {
  const pa_buffer_attr* kept = pa_stream_get_buffer_attr(s);
  if (!ok || !kept || kept->tlength == static_cast<std::uint32_t>(-1)) return;
  auto* out = static_cast<PulseOutput*>(self);
  out->tlength_bytes_ = kept->tlength;
  out->fill_bytes_ = std::min<std::size_t>(out->fill_bytes_, kept->tlength);
}

}  // namespace cgapiano::sdl
