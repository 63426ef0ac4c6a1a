// PulseAudio holds a long buffer and asks for more only a few times a second, while its sink
// keeps just a few milliseconds: a change writes over what the server holds from where it lands
// on, so that a tone starts a few milliseconds after the click all the same. PipeWire's server
// takes what it holds into its graph well ahead of what is heard, so that a change written over
// it would sound later: there the buffer is kept short and asked for every few milliseconds. The
// stream is corked while the speaker is long silent, so that an idle piano costs the server
// nothing.
#include "host/audio/pulse_output.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <thread>

#include "host/audio/output.h"
#include "host/audio/pulse_client.h"
#include "host/audio/pulse_loop.h"

namespace cgapiano::out {

namespace pulse {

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

// libpulse prints its errors to standard error ("Failed to create secure directory", five times,
// where HOME cannot be written and XDG_RUNTIME_DIR is unset), and no log level its environment
// sets hides an error; its environment can send them to the system log instead, which it reads
// once, at its first line. A user who asked for its log in any way keeps it as asked.
void quiet() {
  for (const char* asked : {"PULSE_LOG", "PULSE_LOG_SYSLOG", "PULSE_LOG_JOURNAL"})
    if (std::getenv(asked)) return;
  setenv("PULSE_LOG_SYSLOG", "1", 0);
}

}  // namespace pulse

extern const OutputRow PULSEAUDIO_OUTPUT;
const OutputRow PULSEAUDIO_OUTPUT = {"pulseaudio", "pulseaudio pulse",
                                     [] { return std::unique_ptr<Output>(new pulse::PulseOutput); },
                                     &pulse::quiet};

}  // namespace cgapiano::out
