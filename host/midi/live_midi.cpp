#include "host/midi/live_midi.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <optional>

namespace cgapiano::midi {

namespace {

constexpr const char* NAME = "cgapiano";

// Both libraries print to standard error when there is no server or no sequencer; the piano
// runs without MIDI then, and says nothing.
void quiet_jack(const char*) {}
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_rtmidi(RtMidiError::Type, const std::string&, void*) {}

// The physical MIDI sources of the JACK server, or nothing when no server runs.
std::optional<std::vector<std::string>> jack_hardware() {
  jack_set_error_function(quiet_jack);
  jack_set_info_function(quiet_jack);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("cgapiano-probe", JackNoStartServer, &status);
  if (!client) return std::nullopt;
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                          JackPortIsOutput | JackPortIsPhysical)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
  }
  jack_client_close(client);
  return names;
}

bool alsa_sequencer_opens() {
  snd_lib_error_set_handler(quiet_alsa);
  snd_seq_t* seq = nullptr;
  const bool opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) >= 0;
  if (opened) snd_seq_close(seq);
  snd_lib_error_set_handler(nullptr);
  return opened;
}

// ALSA lists its own routing clients among the sources; they are no instruments.
bool alsa_hardware(const std::string& name) {
  return name.rfind("Midi Through", 0) != 0 && name.rfind(NAME, 0) != 0;
}

}  // namespace

LiveMidi::LiveMidi() = default;

LiveMidi::~LiveMidi() {
  if (system_ != "jack") return;
  // A JACK client whose server has ended is freed by the JACK library itself as soon as the
  // process opens another (the speaker looking for its server again), and RtMidi would then
  // close it a second time: its JACK ports are kept to the process's end, when the server lets
  // them go with the connection, and say nothing more to this object.
  static auto* kept = new std::vector<std::unique_ptr<RtMidiIn>>;
  for (auto& port : ports_) {
    port->cancelCallback();
    kept->push_back(std::move(port));
  }
}

bool LiveMidi::open(MidiQueue& queue, std::function<void()> wake) {
  queue_ = &queue;
  wake_ = std::move(wake);
  if (const auto hardware = jack_hardware()) return open_with(RtMidi::UNIX_JACK, *hardware);
  if (alsa_sequencer_opens()) return open_with(RtMidi::LINUX_ALSA, {});
  return false;
}

bool LiveMidi::open_with(int api, const std::vector<std::string>& hardware) {
  const auto which = static_cast<RtMidi::Api>(api);
  try {
    auto own = std::make_unique<RtMidiIn>(which, NAME);
    own->setErrorCallback(quiet_rtmidi, nullptr);
    std::vector<std::pair<unsigned, std::string>> wanted;
    for (unsigned i = 0, n = own->getPortCount(); i < n; ++i) {
      const std::string name = own->getPortName(i);
      const bool is_hardware =
          which == RtMidi::UNIX_JACK
              ? std::find(hardware.begin(), hardware.end(), name) != hardware.end()
              : alsa_hardware(name);
      if (is_hardware) wanted.emplace_back(i, name);
    }
    own->setCallback(on_message, this);
    own->openVirtualPort(NAME);
    ports_.push_back(std::move(own));
    for (const auto& [index, name] : wanted) {
      auto port = std::make_unique<RtMidiIn>(which, NAME);
      port->setErrorCallback(quiet_rtmidi, nullptr);
      port->setCallback(on_message, this);
      port->openPort(index, NAME);
      ports_.push_back(std::move(port));
      sources_.push_back(name);
    }
  } catch (const RtMidiError&) {
    ports_.clear();
    sources_.clear();
    return false;
  }
  system_ = which == RtMidi::UNIX_JACK ? "jack" : "alsa";
  return true;
}

void LiveMidi::on_message(double, std::vector<unsigned char>* message, void* self) {
  auto* live = static_cast<LiveMidi*>(self);
  if (!message || message->empty()) return;
  live->queue_->push(message->data(), message->size());
  if (live->wake_) live->wake_();
}

}  // namespace cgapiano::midi
