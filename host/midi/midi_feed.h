// MIDI messages into the stand-in PC as mouse input, for any host. A press is held at least until
// the program has read the buttons once, so a note shorter than a poll is still played.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/midi/midi_press.h"

namespace cgapiano::midi {

class MidiFeed {
 public:
  // From the host's service or idle; each returns true when input reached the machine.
  bool message(const std::uint8_t* bytes, std::size_t size);
  // A release held back for a poll, once that poll has come.
  bool deliver_due();
  // The host gave the machine the real mouse's motion or buttons; whether its left is down.
  bool mouse_used(bool left_down);

  // From Host::mouse_polled: the program has read the buttons.
  void mouse_polled() { press_seen_ = true; }

 private:
  MidiPress press_;
  bool press_seen_ = true;
  bool release_waiting_ = false;
};

}  // namespace cgapiano::midi
