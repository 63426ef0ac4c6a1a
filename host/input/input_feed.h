// Every input a host gives the machine, on one road: the host's own mouse and keys and live MIDI
// notes go through one press queue, so a press of either kind stays down until the program has
// read the buttons, and a burst of either is kept short the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/input/press_queue.h"
#include "host/midi/midi_press.h"

namespace cgapiano {

class InputFeed {
 public:
  // The host's own mouse: a position, a button, or every button let go (the focus lost). A note
  // the MIDI keyboard holds is let go first, so that the mouse takes over from it where it is.
  void mouse(const HostInput& e);
  void key(int ascii, int scan) { push({HostInput::Kind::Key, ascii, scan}); }
  // One complete MIDI message from a live input, status byte first.
  void midi(const std::uint8_t* bytes, std::size_t size) { act(midi_.message(bytes, size)); }
  // MIDI messages were lost on the way, or the MIDI system went away: its notes are let go.
  void midi_lost() { act(midi_.lost()); }

  // Puts into the machine what may go in now; true when anything went in.
  bool deliver(const PressQueue::Sink& sink = send_to_machine) { return queue_.deliver(sink); }
  // From Host::mouse_polled.
  void buttons_read() { queue_.buttons_read(); }
  bool ready() const { return queue_.ready(); }
  bool empty() const { return queue_.empty(); }
  const PressQueue& queue() const { return queue_; }

 private:
  void push(const HostInput& e);
  void act(const midi::PressAction& a);

  PressQueue queue_;
  midi::MidiPress midi_;
  int real_buttons_ = 0;  // the buttons the host's mouse holds down
};

}  // namespace cgapiano
