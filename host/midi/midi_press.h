// MIDI notes as one mouse press, the way a monophonic synthesizer plays them: the newest note
// still on sounds, and when it ends the press goes back to the newest note still held. The
// sustain pedal keeps a released note on until the pedal is lifted; all-notes-off and
// all-sound-off end a channel's notes at once, pedal or not. A real mouse, once used, wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cgapiano::midi {

// What a message is to the piano; anything else changes nothing.
enum class MessageKind {
  Other,
  NoteOn,           // velocity 0 included, which is a note-off
  NoteOff,          //
  Pedal,            // controller 64, the sustain pedal: down from 64
  AllNotesOff,      // controllers 120 (all sound off), 123 and the mode changes 124..127
  ResetControllers  // controller 121: the pedal is up
};
// One complete message as a port delivers it, status byte first.
MessageKind kind_of(const std::uint8_t* bytes, std::size_t size);

struct PressAction {
  enum class Kind { None, Press, Release };
  Kind kind = Kind::None;
  std::int16_t x = 0, y = 0;  // pixels, for Press: the pointer goes there with the button down
};

class MidiPress {
 public:
  // Channel messages other than these, and notes beyond the keys, change nothing.
  PressAction message(const std::uint8_t* bytes, std::size_t size);

  // Messages were lost or the MIDI system went away: every note ends and the pedal is up.
  PressAction lost();

  // The real mouse moved or changed its buttons, after the host gave the machine the mouse's own
  // position and buttons. A press of ours (on the left button) is let go unless the real left
  // button now holds it down, and notes are not taken while the real left button is down.
  PressAction mouse_used(bool left_down);

  bool holding() const { return pressed_.has_value(); }

 private:
  struct On {
    std::uint8_t channel, note;
    bool key_down;  // else it is held by the pedal
    bool operator==(const On& o) const { return channel == o.channel && note == o.note; }
  };
  void note_on(int channel, int note);
  void note_off(int channel, int note);
  void pedal(int channel, bool down);
  void end_channel(int channel);
  // Moves the press to the newest note still on, or lets it go.
  PressAction follow();

  std::vector<On> on_;  // oldest first; one entry a note of the keys and channel
  std::optional<On> pressed_;
  std::uint16_t pedal_down_ = 0;  // a bit a channel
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

}  // namespace cgapiano::midi
