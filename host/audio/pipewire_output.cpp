// The speaker straight into PipeWire's graph, without a PulseAudio server or SDL in between: one
// playback stream asks for a short quantum and takes what the graph grants, its process callback
// runs on PipeWire's real-time thread once a cycle and says how far its sound is from the device
// (the stream's time report). It neither locks nor allocates there: it takes a buffer, pulls into
// it and gives it back. After a long silence the stream is made inactive, so that an idle piano
// wakes no one; the next change makes it active again.
#include "host/audio/pipewire_output.h"

#include <pipewire/pipewire.h>
#include <spa/node/io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "host/audio/output.h"
#include "host/audio/pipewire_stream.h"

namespace cgapiano::out {

namespace {

// A short quantum: 2.7 ms at 48 kHz, which PipeWire's real-time thread keeps on a busy machine.
// It is what the stream asks for; a graph that another client runs faster or that its device
// runs slower grants another, and that is what is used.
constexpr int QUANTUM_FRAMES = 128;
// A server that is there links a new stream within a few tens of milliseconds.
constexpr auto OPEN_LIMIT = std::chrono::milliseconds(1000);
constexpr auto LOOK_AGAIN = std::chrono::milliseconds(1);
// An active stream the graph has not called for this long has lost its device (a sink removed
// with none to take its place), whether or not the server says so.
constexpr auto STALL_LIMIT = std::chrono::seconds(1);
// What a pull's time may be off by: what the graph holds is counted from the cycle's own report,
// so only the time between that and the pull is left, which the real-time thread keeps short.
constexpr double JITTER_SECONDS = 0.0005;

std::int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class PipeWireOutput final : public Output {
 public:
  PipeWireOutput() {
    stream_events_.version = PW_VERSION_STREAM_EVENTS;
    stream_events_.state_changed = &PipeWireOutput::on_state;
    stream_events_.io_changed = &PipeWireOutput::on_io;
    stream_events_.param_changed = &PipeWireOutput::on_param;
    stream_events_.process = &PipeWireOutput::on_process;
    stream_events_.drained = &PipeWireOutput::on_drained;
    core_events_.version = PW_VERSION_CORE_EVENTS;
    core_events_.error = &PipeWireOutput::on_core_error;
  }
  ~PipeWireOutput() override { close(std::chrono::milliseconds(0)); }

  Opened open(const Want& want, Feed& feed, Got& got, std::string& why) override;
  // The clocks are tied once the graph has played what it held of the first pulls.
  void start() override {
    last_cycle_.store(monotonic_ns(), std::memory_order_relaxed);
    started_.store(true, std::memory_order_release);
  }
  bool lost() override;
  void resume() override;
  void close(std::chrono::milliseconds drain) override;

 private:
  static void on_state(void* self, pw_stream_state old, pw_stream_state state, const char* error);
  static void on_io(void* self, std::uint32_t id, void* area, std::uint32_t size);
  static void on_param(void* self, std::uint32_t id, const spa_pod* param);
  static void on_process(void* self);
  static void on_drained(void* self);
  static void on_core_error(void* self, std::uint32_t id, int seq, int res, const char* message);
  static void on_rest(void* self, std::uint64_t count);
  Opened connect(const Want& want, std::string& why);
  void process();
  // With the loop's lock held: until `done` says so or the limit passes.
  template <typename Done>
  bool wait_locked(std::chrono::milliseconds limit, Done done);

  pw_stream_events stream_events_{};
  pw_core_events core_events_{};
  // The loop's lock guards all that is not atomic; the loop's thread runs every callback but
  // process, which runs on PipeWire's real-time thread and touches only the atomics, the feed
  // and its own fields below.
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook core_hook_{};
  bool core_hooked_ = false;
  pw_stream* stream_ = nullptr;
  spa_hook stream_hook_{};
  spa_source* rest_event_ = nullptr;
  bool inactive_ = false;
  bool closing_ = false;
  bool drained_ = false;
  Feed* feed_ = nullptr;
  // Set by the loop's thread before the first cycle, read by process after.
  std::atomic<unsigned> rate_{0};
  // The graph's clock, shared with the server: its position and the cycle's length.
  std::atomic<const spa_io_position*> position_{nullptr};
  std::atomic<bool> format_bad_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> resting_{false};  // process asked to rest, until resume() takes it back
  std::atomic<bool> begin_{false};    // the next cycle is the first after a rest
  std::atomic<std::int64_t> last_cycle_{0};
  // The first cycle's, for open().
  std::atomic<int> first_frames_{0};
  std::atomic<int> first_held_{0};  // what the graph held ahead of the first cycle
};

template <typename Done>
bool PipeWireOutput::wait_locked(std::chrono::milliseconds limit, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    pw_thread_loop_unlock(loop_);
    std::this_thread::sleep_for(LOOK_AGAIN);
    pw_thread_loop_lock(loop_);
  }
  return true;
}

Opened PipeWireOutput::open(const Want& want, Feed& feed, Got& got, std::string& why) {
  close(std::chrono::milliseconds(0));
  feed_ = &feed;
  failed_.store(false);
  started_.store(false);
  resting_.store(false);
  format_bad_.store(false);
  rate_.store(0);
  position_.store(nullptr);
  first_frames_.store(0);
  closing_ = false;
  inactive_ = false;
  pipewire::start_library();
  loop_ = pw_thread_loop_new("cgapiano-pw", nullptr);
  if (!loop_) {
    why = "PipeWire: no main loop";
    return Opened::ABSENT;
  }
  // The client's real-time configuration: the thread that runs process gets a real-time
  // priority where the system grants one.
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  if (!context_ || pw_thread_loop_start(loop_) < 0) {
    why = "PipeWire: no context";
    close(std::chrono::milliseconds(0));
    return Opened::ABSENT;
  }
  pw_thread_loop_lock(loop_);
  const Opened opened = connect(want, why);
  pw_thread_loop_unlock(loop_);
  if (opened != Opened::OK) {
    close(std::chrono::milliseconds(0));
    return opened;
  }
  got = Got{};
  got.rate = rate_.load();
  got.channels = 1;
  got.period = first_frames_.load();
  // A change made just after a cycle waits for the next, and then for what the graph holds; the
  // pulls say they hold a cycle more than the graph does (see process), and so wait a cycle more.
  got.latency = 2 * got.period + std::max(first_held_.load(), 0);
  got.jitter = static_cast<int>(JITTER_SECONDS * got.rate);
  got.size = std::max(want.frames, got.period);
  got.says_held = true;
  got.can_rest = true;
  return Opened::OK;
}

// With the loop's lock held and the loop running.
Opened PipeWireOutput::connect(const Want& want, std::string& why) {
  core_ = pw_context_connect(context_, nullptr, 0);
  if (!core_) {
    why = std::string("PipeWire: ") + std::strerror(errno);
    return Opened::ABSENT;
  }
  pw_core_add_listener(core_, &core_hook_, &core_events_, this);
  core_hooked_ = true;
  const std::string latency =
      pipewire::node_latency(std::max(want.frames, QUANTUM_FRAMES), want.rate);
  stream_ = pipewire::new_stream(core_, latency);
  if (!stream_) {
    why = "PipeWire: no stream";
    return Opened::ABSENT;
  }
  pw_stream_add_listener(stream_, &stream_hook_, &stream_events_, this);
  rest_event_ = pw_loop_add_event(pw_thread_loop_get_loop(loop_), &PipeWireOutput::on_rest, this);
  if (!rest_event_) {
    why = "PipeWire: no event source";
    return Opened::ABSENT;
  }
  // Mono floats at the graph's own rate.
  std::uint8_t pod[256];
  const spa_pod* params[] = {pipewire::mono_format(pod, sizeof pod)};
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  if (!params[0] ||
      pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    why = "PipeWire: the stream cannot connect";
    return Opened::ABSENT;
  }
  // Open once the graph has run a cycle with the stream in it: its quantum and what it holds are
  // then known.
  const bool cycled = wait_locked(OPEN_LIMIT, [this] {
    return first_frames_.load() > 0 || failed_.load() || format_bad_.load();
  });
  if (format_bad_.load()) {
    why = "PipeWire: the stream came out in a form that cannot be played";
    return Opened::REFUSED;
  }
  if (!cycled || failed_.load()) {
    const char* error = nullptr;
    pw_stream_get_state(stream_, &error);
    why = std::string("PipeWire: ") + (error ? error : "nothing to play on");
    return Opened::REFUSED;
  }
  return Opened::OK;
}

void PipeWireOutput::on_state(void* self, pw_stream_state, pw_stream_state state, const char*) {
  auto* out = static_cast<PipeWireOutput*>(self);
  if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && !out->closing_))
    out->failed_.store(true);
}

void PipeWireOutput::on_param(void* self, std::uint32_t id, const spa_pod* param) {
  if (id != SPA_PARAM_Format || !param) return;
  auto* out = static_cast<PipeWireOutput*>(self);
  const unsigned rate = pipewire::played_rate(param);
  if (rate == 0)
    out->format_bad_.store(true);
  else
    out->rate_.store(rate);
}

void PipeWireOutput::on_io(void* self, std::uint32_t id, void* area, std::uint32_t size) {
  if (id != SPA_IO_Position) return;
  auto* out = static_cast<PipeWireOutput*>(self);
  out->position_.store(
      area && size >= sizeof(spa_io_position) ? static_cast<const spa_io_position*>(area) : nullptr,
      std::memory_order_release);
}

void PipeWireOutput::on_core_error(void* self, std::uint32_t id, int, int res, const char*) {
  // The connection to the server is gone (it ended, or was killed).
  if (id == PW_ID_CORE && res == -EPIPE) static_cast<PipeWireOutput*>(self)->failed_.store(true);
}

void PipeWireOutput::on_drained(void* self) {
  static_cast<PipeWireOutput*>(self)->drained_ = true;
}

void PipeWireOutput::on_process(void* self) {
  static_cast<PipeWireOutput*>(self)->process();
}

// PipeWire's real-time thread, once a cycle.
void PipeWireOutput::process() {
  pw_buffer* b = pw_stream_dequeue_buffer(stream_);
  if (!b) return;
  spa_buffer* buf = b->buffer;
  const unsigned rate = rate_.load(std::memory_order_relaxed);
  if (!buf || buf->n_datas < 1 || !buf->datas[0].data || !buf->datas[0].chunk || rate == 0) {
    pw_stream_queue_buffer(stream_, b);
    return;
  }
  spa_data& data = buf->datas[0];
  auto* out = static_cast<float*>(data.data);
  const int room = static_cast<int>(std::min<std::uint32_t>(data.maxsize / sizeof(float), 1 << 20));
  // The graph's own account of the cycle where it gives one: its clock and the cycle's length.
  const spa_io_position* position = position_.load(std::memory_order_acquire);
  const std::uint64_t duration = position ? position->clock.duration : 0;
  const std::uint64_t requested = b->requested ? b->requested : duration;
  const int frames = std::clamp(static_cast<int>(requested ? requested : QUANTUM_FRAMES), 0, room);
  pw_time time{};
  pipewire::Report report;
  if (pw_stream_get_time_n(stream_, &time, sizeof time) == 0) {
    report.now_ns = time.now;
    report.num = time.rate.num;
    report.denom = time.rate.denom;
    report.delay = time.delay;
    report.queued = time.queued;
    report.buffered = time.buffered;
  }
  const std::int64_t now = monotonic_ns();
  last_cycle_.store(now, std::memory_order_relaxed);
  // What the graph holds ahead of these frames, counted from the cycle's start, so that a pull
  // that runs late in its cycle ties the clocks as one on time: the frames written in it are heard
  // when the cycle's are, that much sooner after the pull. A cycle's length is added, as what a
  // pull says it holds cannot be less than none.
  const int device = pipewire::device_frames(report, rate);
  const int held =
      device < 0 ? -1
                 : std::max(0, frames + device - pipewire::frames_into_cycle(report, rate, now));
  int written = 0;
  if (!started_.load(std::memory_order_acquire)) {
    if (first_frames_.load(std::memory_order_relaxed) == 0 && frames > 0) {
      first_held_.store(device, std::memory_order_relaxed);
      first_frames_.store(frames, std::memory_order_release);
    }
  } else if (!resting_.load(std::memory_order_acquire)) {
    audio::Pull pull;
    pull.frames = frames;
    pull.held = held;
    pull.began = begin_.exchange(false, std::memory_order_acq_rel);
    const audio::Pulled got = feed_->pull(pull, out, room);
    written = std::clamp(got.frames, 0, room);
    if (got.rest) {
      resting_.store(true, std::memory_order_release);
      pw_loop_signal_event(pw_thread_loop_get_loop(loop_), rest_event_);
    }
  }
  // What the speaker did not write (before the start, resting, the stream's own first pull)
  // is silence, so that the cycle has its frames.
  if (written < frames) {
    std::memset(out + written, 0, static_cast<std::size_t>(frames - written) * sizeof(float));
    written = frames;
  }
  data.chunk->offset = 0;
  data.chunk->stride = sizeof(float);
  data.chunk->size = static_cast<std::uint32_t>(written) * sizeof(float);
  b->size = static_cast<std::uint64_t>(written);
  pw_stream_queue_buffer(stream_, b);
}

// The loop's thread: the speaker is silent, so the stream stops, unless a change woke it first.
void PipeWireOutput::on_rest(void* self, std::uint64_t) {
  auto* out = static_cast<PipeWireOutput*>(self);
  if (!out->stream_ || out->inactive_ || !out->resting_.load()) return;
  pw_stream_set_active(out->stream_, false);
  out->inactive_ = true;
}

void PipeWireOutput::resume() {
  if (!loop_ || !resting_.load()) return;
  pw_thread_loop_lock(loop_);
  begin_.store(true);
  last_cycle_.store(monotonic_ns(), std::memory_order_relaxed);
  resting_.store(false, std::memory_order_release);
  if (inactive_ && stream_) pw_stream_set_active(stream_, true);
  inactive_ = false;
  pw_thread_loop_unlock(loop_);
}

bool PipeWireOutput::lost() {
  if (failed_.load()) return true;
  if (!started_.load() || resting_.load()) return false;
  const std::int64_t last = last_cycle_.load(std::memory_order_relaxed);
  return monotonic_ns() - last >
         std::chrono::duration_cast<std::chrono::nanoseconds>(STALL_LIMIT).count();
}

void PipeWireOutput::close(std::chrono::milliseconds drain) {
  if (!loop_) return;
  pw_thread_loop_lock(loop_);
  closing_ = true;
  if (stream_) {
    if (drain.count() > 0 && !failed_.load() && !inactive_ && started_.load()) {
      // What the graph still holds plays out: the frames already given, a cycle or two.
      drained_ = false;
      if (pw_stream_flush(stream_, true) == 0)
        wait_locked(drain, [this] { return drained_ || failed_.load(); });
    }
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
  if (rest_event_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), rest_event_);
  rest_event_ = nullptr;
  if (core_hooked_) spa_hook_remove(&core_hook_);
  core_hooked_ = false;
  if (core_) pw_core_disconnect(core_);
  core_ = nullptr;
  pw_thread_loop_unlock(loop_);
  pw_thread_loop_stop(loop_);
  if (context_) pw_context_destroy(context_);
  context_ = nullptr;
  pw_thread_loop_destroy(loop_);
  loop_ = nullptr;
  started_.store(false);
}

}  // namespace

extern const OutputRow PIPEWIRE_OUTPUT;
const OutputRow PIPEWIRE_OUTPUT = {"pipewire", "pipewire",
                                   [] { return std::unique_ptr<Output>(new PipeWireOutput); }};

}  // namespace cgapiano::out
