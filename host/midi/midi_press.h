// MIDI notes as a mouse press: a note-on presses its key, held until its note-off; a newer note
// moves the press; a real mouse, once used, wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace cgapiano::midi {

struct PressAction {
  enum class Kind { None, Press, Release };
  Kind kind = Kind::None;
  std::int16_t x = 0, y = 0;  // pixels, for Press: the pointer goes there with the button down
};

class MidiPress {
 public:
  // One complete MIDI message as a port delivers it (status byte first). Channel messages other
  // than notes, and notes beyond the keys, change nothing.
  PressAction message(const std::uint8_t* bytes, std::size_t size);

  PressAction note_on(int note, int velocity);
  PressAction note_off(int note);

  // The real mouse moved or changed its buttons, after the host gave the machine the mouse's own
  // position and buttons. A press of ours (on the left button) is let go unless the real left
  // button now holds it down, and notes are not taken while the real left button is down.
  PressAction mouse_used(bool left_down);

  bool holding() const { return held_.has_value(); }

 private:
  std::optional<int> held_;
  bool left_down_ = false;
};

// An action as mouse input: `position(x_units, y)` in the driver's units, then `button(down)`
// for the left button, for a host that queues its input.
template <typename Position, typename Button>
void as_mouse(const PressAction& action, Position position, Button button) {
  if (action.kind == PressAction::Kind::Press) {
    position(action.x * 2, action.y);  // driver units are half pixels across
    button(true);
  } else if (action.kind == PressAction::Kind::Release) {
    button(false);
  }
}

// Hands an action to the stand-in PC as mouse input (from a host's service or idle).
void deliver(const PressAction& action);

}  // namespace cgapiano::midi
