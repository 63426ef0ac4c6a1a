// The speaker as a client of a JACK server that is already running (it never starts one): one
// output port connected to the system's playback ports, played at the server's rate and period
// as they are. The server calls the client once a period on its real-time thread, which only
// pulls into the port's buffer; the port's playback latency is what the server holds after it.
// While the speaker is silent the callback writes silence and pulls nothing. The server's
// shutdown is a lost device.
#include "host/audio/jack_output.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/audio/output.h"

namespace cgapiano::out {

namespace jack {

namespace {
constexpr std::size_t STEREO = 2;
constexpr unsigned MIN_RATE = 8000, MAX_RATE = 384000;
constexpr unsigned MAX_PERIOD = 8192;
}  // namespace

std::vector<std::string> playback_targets(const char* const* ports) {
  std::vector<std::string> out;
  for (const char* const* p = ports; p && *p && out.size() < STEREO; ++p) out.emplace_back(*p);
  return out;
}

bool usable(unsigned rate, unsigned period) {
  return rate >= MIN_RATE && rate <= MAX_RATE && period >= 1 && period <= MAX_PERIOD;
}

}  // namespace jack

namespace {

// The MIDI input is the client called "cgapiano" (its port is named for the README's
// connections), and a JACK client's name is its own: the speaker is a client of its own.
constexpr const char* CLIENT_NAME = "cgapiano-speaker";
constexpr const char* PORT_NAME = "out";
// What a pull's time may be off by: what the server holds is counted from its own clock's period
// start, so only that clock's filter is left, tens of microseconds; the callbacks themselves ran
// 0.1 to 0.4 ms into their periods here.
constexpr double JITTER_SECONDS = 0.0005;

// The library prints why it cannot reach a server; the program says it in a line of its own.
void quiet(const char*) {}

class JackOutput final : public Output {
 public:
  ~JackOutput() override { close(std::chrono::milliseconds(0)); }

  Opened open(const Want& want, Feed& feed, Got& got, std::string& why) override;
  // The clocks are tied once the server has played what it held of the first pulls.
  void start() override { started_.store(true, std::memory_order_release); }
  bool lost() override { return shut_down_.load(); }
  void resume() override {
    if (!resting_.load()) return;
    begin_.store(true);
    resting_.store(false, std::memory_order_release);
  }
  void close(std::chrono::milliseconds drain) override;

 private:
  static int on_process(jack_nframes_t frames, void* self);
  static void on_shutdown(jack_status_t, const char*, void* self);
  void process(jack_nframes_t frames);
  int held_now() const;
  int connect_to_playback();

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  Feed* feed_ = nullptr;
  unsigned rate_ = 0;
  int period_ = 0;
  // Set before the client is active, read by the server's thread after.
  int held_ = 0;
  std::atomic<bool> shut_down_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> resting_{false};  // the callback writes silence until resume()
  std::atomic<bool> begin_{false};    // the next period is the first after a rest
};

Opened JackOutput::open(const Want&, Feed& feed, Got& got, std::string& why) {
  close(std::chrono::milliseconds(0));
  feed_ = &feed;
  shut_down_.store(false);
  started_.store(false);
  resting_.store(false);
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  // A piano that starts a sound server nobody runs would be a surprise.
  client_ = jack_client_open(CLIENT_NAME, JackNoStartServer, &status);
  if (!client_) {
    why = "JACK: no server";
    return Opened::ABSENT;
  }
  rate_ = jack_get_sample_rate(client_);
  const unsigned period = jack_get_buffer_size(client_);
  if (!jack::usable(rate_, period)) {
    why = "JACK: the server runs at a rate or period that cannot be played";
    return Opened::REFUSED;
  }
  period_ = static_cast<int>(period);
  port_ = jack_port_register(client_, PORT_NAME, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (!port_ || jack_set_process_callback(client_, &JackOutput::on_process, this) != 0) {
    why = "JACK: no port";
    return Opened::REFUSED;
  }
  jack_on_info_shutdown(client_, &JackOutput::on_shutdown, this);
  if (jack_activate(client_) != 0) {
    why = "JACK: the client cannot be activated";
    return Opened::REFUSED;
  }
  held_ = connect_to_playback();
  got = Got{};
  got.rate = rate_;
  got.channels = 1;
  got.period = period_;
  // A change made just after a period begins waits for the next, then for what the server holds;
  // the pulls say they hold a period more than the server does (see held_now), and so wait a
  // period more.
  got.latency = 2 * period_ + held_;
  got.jitter = static_cast<int>(JITTER_SECONDS * rate_);
  got.size = period_;
  got.says_held = true;
  got.can_rest = true;
  return Opened::OK;
}

// Connects the port to the system's playback ports there are, and returns the frames the
// server holds between the port and them: the most any of them says.
int JackOutput::connect_to_playback() {
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                      JackPortIsPhysical | JackPortIsInput);
  const std::vector<std::string> targets = jack::playback_targets(ports);
  if (ports) jack_free(ports);
  jack_nframes_t held = 0;
  for (const std::string& target : targets) {
    jack_port_t* to = jack_port_by_name(client_, target.c_str());
    if (!to || jack_connect(client_, jack_port_name(port_), target.c_str()) != 0) continue;
    jack_latency_range_t range{};
    jack_port_get_latency_range(to, JackPlaybackLatency, &range);
    held = std::max(held, range.max);
  }
  return static_cast<int>(std::min<jack_nframes_t>(held, 16 * 8192));
}

int JackOutput::on_process(jack_nframes_t frames, void* self) {
  static_cast<JackOutput*>(self)->process(frames);
  return 0;
}

void JackOutput::on_shutdown(jack_status_t, const char*, void* self) {
  static_cast<JackOutput*>(self)->shut_down_.store(true);
}

// What the server holds ahead of the period's frames as it runs now: their place on its clock is
// where its time filter puts the period's start, so that a callback that runs late (the first
// ones after the client joins are) writes frames heard that much sooner. A period is added, as
// what a pull says it holds cannot be less than none.
int JackOutput::held_now() const {
  const jack_time_t due = jack_frames_to_time(client_, jack_last_frame_time(client_));
  const jack_time_t now = jack_get_time();
  const double late = now > due ? static_cast<double>(now - due) * 1e-6 * rate_ : 0.0;
  return std::max(0, period_ + held_ - static_cast<int>(std::min(late, 1e6)));
}

// The server's real-time thread, once a period.
void JackOutput::process(jack_nframes_t frames) {
  auto* out = static_cast<float*>(jack_port_get_buffer(port_, frames));
  if (!out) return;
  const int room = static_cast<int>(frames);
  int written = 0;
  if (started_.load(std::memory_order_acquire) && !resting_.load(std::memory_order_acquire)) {
    audio::Pull pull;
    pull.frames = room;
    pull.held = held_now();
    pull.began = begin_.exchange(false, std::memory_order_acq_rel);
    const audio::Pulled got = feed_->pull(pull, out, room);
    written = std::clamp(got.frames, 0, room);
    if (got.rest) resting_.store(true, std::memory_order_release);
  }
  std::memset(out + written, 0, static_cast<std::size_t>(room - written) * sizeof(float));
}

void JackOutput::close(std::chrono::milliseconds drain) {
  if (!client_) return;
  if (drain.count() > 0 && started_.load() && !shut_down_.load() && rate_ > 0) {
    // What the port was given last is played out: a period, and what the server holds after it.
    const auto out_in = std::chrono::microseconds(1'000'000LL * (period_ + held_) / rate_);
    std::this_thread::sleep_for(std::min<std::chrono::microseconds>(out_in, drain));
  }
  // The server's thread has ended when deactivation returns. A client whose server has shut
  // down is left to the JACK library, which frees it itself when the process next opens one (the
  // MIDI input looking for its server again may be first): closing it too would free it twice.
  if (!shut_down_.load()) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  client_ = nullptr;
  port_ = nullptr;
  started_.store(false);
}

}  // namespace

extern const OutputRow JACK_OUTPUT;
const OutputRow JACK_OUTPUT = {"jack", "jack",
                               [] { return std::unique_ptr<Output>(new JackOutput); }};

}  // namespace cgapiano::out
