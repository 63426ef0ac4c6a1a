#include "host/midi/midi_feed.h"

namespace cgapiano::midi {

bool MidiFeed::message(const std::uint8_t* bytes, std::size_t size) {
  const PressAction a = press_.message(bytes, size);
  switch (a.kind) {
    case PressAction::Kind::Press:
      press_seen_ = false;
      release_waiting_ = false;
      deliver(a);
      return true;
    case PressAction::Kind::Release:
      if (!press_seen_) {
        release_waiting_ = true;
        return false;
      }
      deliver(a);
      return true;
    case PressAction::Kind::None:
      break;
  }
  return false;
}

bool MidiFeed::deliver_due() {
  if (!release_waiting_ || !press_seen_) return false;
  release_waiting_ = false;
  deliver({PressAction::Kind::Release});
  return true;
}

bool MidiFeed::mouse_used(bool left_down) {
  release_waiting_ = false;
  const PressAction a = press_.mouse_used(left_down);
  deliver(a);
  return a.kind != PressAction::Kind::None;
}

}  // namespace cgapiano::midi
