// Connecting to a PulseAudio server and opening the speaker's stream on it.
#include <sys/eventfd.h>

#include <algorithm>

#include "host/audio/pulse_client.h"
#include "host/audio/pulse_loop.h"
#include "host/audio/pulse_output.h"

namespace cgapiano::out::pulse {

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

// The loop running and the context ready, or why not.
Opened PulseOutput::connect(std::string& why) {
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
  got.jitter = t.jitter;
  got.says_held = true;
  got.takes_back = true;
  got.writes_over = writes_over_;
  got.may_run_dry = true;
  got.can_rest = true;
  return true;
}

}  // namespace cgapiano::out::pulse
