#include "host/midi/midi_press.h"

#include "host/midi/midi_keys.h"
#include "pc/host.h"

namespace cgapiano::midi {

namespace {
constexpr std::uint8_t NOTE_OFF = 0x80, NOTE_ON = 0x90;
}  // namespace

PressAction MidiPress::message(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return {};
  const std::uint8_t kind = bytes[0] & 0xF0;
  const int note = bytes[1] & 0x7F, velocity = bytes[2] & 0x7F;
  if (kind == NOTE_ON) return note_on(note, velocity);
  if (kind == NOTE_OFF) return note_off(note);
  return {};
}

PressAction MidiPress::note_on(int note, int velocity) {
  if (velocity == 0) return note_off(note);
  if (left_down_) return {};
  const std::optional<MidiKey> key = key_for_note(note);
  if (!key) return {};
  held_ = note;
  return {PressAction::Kind::Press, key->x, key->y};
}

PressAction MidiPress::note_off(int note) {
  // An older note that a newer one took the press from has nothing left to let go.
  if (held_ != note) return {};
  held_.reset();
  return {PressAction::Kind::Release};
}

PressAction MidiPress::mouse_used(bool left_down) {
  left_down_ = left_down;
  const bool was_holding = held_.has_value();
  held_.reset();
  if (was_holding && !left_down) return {PressAction::Kind::Release};
  return {};
}

void deliver(const PressAction& action) {
  as_mouse(
      action, [](int x_units, int y) { pc::input_mouse_position(x_units, y); },
      [](bool down) { pc::input_button(pc::BUTTON_LEFT, down); });
}

}  // namespace cgapiano::midi
