#include "host/midi/jack_midi.h"

#include <jack/midiport.h>

#include <cstring>

namespace cgapiano::midi {

namespace {

constexpr const char* NAME = "cgapiano";

// The library prints to standard error when there is no server, and when it goes away: the
// piano says what matters itself, once.
void quiet(const char*) {}

}  // namespace

bool JackMidi::open(MidiQueue& queue, sem_t& signal) {
  close();
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  queue_ = &queue;
  signal_ = &signal;
  gone_.store(false);
  unplugged_.store(false);
  jack_status_t status{};
  client_ = jack_client_open(NAME, JackNoStartServer, &status);
  if (!client_) return false;
  port_ = jack_port_register(client_, NAME, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_on_info_shutdown(client_, shut_down, this);
  if (!port_ || jack_set_process_callback(client_, process, this) != 0 ||
      jack_set_port_connect_callback(client_, connection, this) != 0 ||
      jack_activate(client_) != 0) {
    close();
    return false;
  }
  connect_hardware();
  return true;
}

void JackMidi::connect_hardware() {
  const char** sources = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                        JackPortIsOutput | JackPortIsPhysical);
  if (!sources) return;
  const char* own = jack_port_name(port_);
  for (const char** p = sources; *p; ++p) jack_connect(client_, *p, own);
  jack_free(sources);
}

void JackMidi::close() {
  if (client_) jack_client_close(client_);
  client_ = nullptr;
  port_ = nullptr;
}

int JackMidi::process(jack_nframes_t frames, void* self) {
  auto* me = static_cast<JackMidi*>(self);
  bool news = false;
  if (me->unplugged_.exchange(false, std::memory_order_acq_rel)) {
    me->queue_->lose();
    news = true;
  }
  void* buffer = jack_port_get_buffer(me->port_, frames);
  const std::uint32_t count = buffer ? jack_midi_get_event_count(buffer) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t e;
    if (jack_midi_event_get(&e, buffer, i) != 0 || !e.buffer) continue;
    news = me->queue_->push(e.buffer, e.size) || news;
  }
  if (news) sem_post(me->signal_);
  return 0;
}

void JackMidi::shut_down(jack_status_t, const char*, void* self) {
  auto* me = static_cast<JackMidi*>(self);
  me->gone_.store(true, std::memory_order_release);
  sem_post(me->signal_);
}

// On JACK's thread for notifications: the real-time callback, the queue's writer, is told.
void JackMidi::connection(jack_port_id_t a, jack_port_id_t b, int connected, void* self) {
  auto* me = static_cast<JackMidi*>(self);
  if (connected || !me->port_) return;
  const jack_port_t* pa = jack_port_by_id(me->client_, a);
  const jack_port_t* pb = jack_port_by_id(me->client_, b);
  if (pa == me->port_ || pb == me->port_) me->unplugged_.store(true, std::memory_order_release);
}

}  // namespace cgapiano::midi
