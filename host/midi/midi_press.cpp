#include "host/midi/midi_press.h"

#include <algorithm>

#include "host/midi/midi_keys.h"

namespace cgapiano::midi {

namespace {
constexpr std::uint8_t NOTE_OFF = 0x80, NOTE_ON = 0x90, CONTROLLER = 0xB0;
constexpr std::uint8_t SUSTAIN = 64, ALL_SOUND_OFF = 120, RESET_CONTROLLERS = 121,
                       ALL_NOTES_OFF = 123;
}  // namespace

MessageKind kind_of(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return MessageKind::Other;
  switch (bytes[0] & 0xF0) {
    case NOTE_ON:
      return MessageKind::NoteOn;
    case NOTE_OFF:
      return MessageKind::NoteOff;
    case CONTROLLER:
      break;
    default:
      return MessageKind::Other;
  }
  const std::uint8_t controller = bytes[1] & 0x7F;
  if (controller == SUSTAIN) return MessageKind::Pedal;
  if (controller == RESET_CONTROLLERS) return MessageKind::ResetControllers;
  // The mode changes (omni off and on, mono, poly) end every note as all-notes-off does.
  if (controller == ALL_SOUND_OFF || controller >= ALL_NOTES_OFF) return MessageKind::AllNotesOff;
  return MessageKind::Other;
}

PressAction MidiPress::message(const std::uint8_t* bytes, std::size_t size) {
  const MessageKind kind = kind_of(bytes, size);
  if (kind == MessageKind::Other) return {};
  const int channel = bytes[0] & 0x0F, data = bytes[1] & 0x7F, value = bytes[2] & 0x7F;
  switch (kind) {
    case MessageKind::NoteOn:
      if (value == 0)
        note_off(channel, data);
      else
        note_on(channel, data);
      break;
    case MessageKind::NoteOff:
      note_off(channel, data);
      break;
    case MessageKind::Pedal:
      pedal(channel, value >= 64);
      break;
    case MessageKind::ResetControllers:
      pedal(channel, false);
      break;
    case MessageKind::AllNotesOff:
      end_channel(channel);
      break;
    case MessageKind::Other:
      break;
  }
  return follow();
}

void MidiPress::note_on(int channel, int note) {
  if (left_down_ || !key_for_note(note)) return;
  const On n{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(note), true};
  std::erase(on_, n);
  on_.push_back(n);
  // Struck again while it sounds: a new press of the same key.
  if (pressed_ == n) pressed_.reset();
}

void MidiPress::note_off(int channel, int note) {
  const On n{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(note), false};
  const auto it = std::find(on_.begin(), on_.end(), n);
  if (it == on_.end()) return;
  if (pedal_down_ & (1u << channel))
    it->key_down = false;
  else
    on_.erase(it);
}

void MidiPress::pedal(int channel, bool down) {
  const auto bit = static_cast<std::uint16_t>(1u << channel);
  if (down) {
    pedal_down_ |= bit;
    return;
  }
  pedal_down_ &= static_cast<std::uint16_t>(~bit);
  std::erase_if(on_, [&](const On& n) { return n.channel == channel && !n.key_down; });
}

void MidiPress::end_channel(int channel) {
  std::erase_if(on_, [&](const On& n) { return n.channel == channel; });
}

PressAction MidiPress::follow() {
  if (on_.empty()) {
    if (!pressed_) return {};
    pressed_.reset();
    return {PressAction::Kind::Release};
  }
  const On& newest = on_.back();
  if (pressed_ == newest) return {};
  pressed_ = newest;
  const std::optional<MidiKey> key = key_for_note(newest.note);
  return {PressAction::Kind::Press, key->x, key->y};
}

PressAction MidiPress::lost() {
  on_.clear();
  pedal_down_ = 0;
  return follow();
}

PressAction MidiPress::mouse_used(bool left_down) {
  left_down_ = left_down;
  const bool was_pressing = pressed_.has_value();
  on_.clear();
  pressed_.reset();
  if (was_pressing && !left_down) return {PressAction::Kind::Release};
  return {};
}

}  // namespace cgapiano::midi
