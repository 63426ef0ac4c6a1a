// The desktop's MIDI input on a JACK server: a client "cgapiano" with one MIDI input port
// "cgapiano", whose real-time callback only moves the port's messages into the queue.
#pragma once

#include <jack/jack.h>
#include <semaphore.h>

#include <atomic>

#include "host/midi/midi_queue.h"

namespace cgapiano::midi {

class JackMidi {
 public:
  JackMidi() = default;
  ~JackMidi() { close(); }
  JackMidi(const JackMidi&) = delete;
  JackMidi& operator=(const JackMidi&) = delete;

  // Opens the port on the server JACK_DEFAULT_SERVER names, never starting one, and connects the
  // server's hardware MIDI sources to it. Messages go into `queue`, and `signal` is posted when
  // there is something to take or the server went away. False, with nothing open and nothing
  // printed, when no server answers.
  bool open(MidiQueue& queue, sem_t& signal);
  // Leaves the server; JACK's threads have ended when it returns, so the queue's writer is free.
  void close();
  // The server shut the client down (it stopped, or was killed).
  bool gone() const { return gone_.load(std::memory_order_acquire); }

 private:
  static int process(jack_nframes_t frames, void* self);
  static void shut_down(jack_status_t, const char*, void* self);
  static void connection(jack_port_id_t a, jack_port_id_t b, int connected, void* self);
  void connect_hardware();

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  MidiQueue* queue_ = nullptr;
  sem_t* signal_ = nullptr;
  std::atomic<bool> gone_{false};
  // A source was disconnected: the notes it held will never end, so they are let go.
  std::atomic<bool> unplugged_{false};
};

}  // namespace cgapiano::midi
