#include "host/sdl/press_hold.h"

#include "pc/host.h"

namespace cgapiano::sdl {

void PressHold::push(const InputEvent& e) {
  // Only the latest position matters between two deliveries.
  if (e.kind == InputEvent::Kind::Position && !events_.empty() &&
      events_.back().kind == InputEvent::Kind::Position) {
    events_.back() = e;
    return;
  }
  if (events_.size() < MOST) events_.push_back(e);
}

bool PressHold::deliver() {
  bool any = false;
  while (ready()) {
    held_ = false;
    const InputEvent e = events_.front();
    events_.pop_front();
    any = true;
    switch (e.kind) {
      case InputEvent::Kind::Position:
        pc::input_mouse_position(e.a, e.b);
        break;
      case InputEvent::Kind::Button:
        pc::input_button(static_cast<std::uint16_t>(e.a), e.b != 0);
        if (e.b != 0) {
          held_ = true;
          seen_ = false;
        }
        break;
      case InputEvent::Kind::Key:
        pc::input_key(static_cast<std::uint8_t>(e.a), static_cast<std::uint8_t>(e.b));
        break;
      case InputEvent::Kind::ReleaseAll:
        pc::input_release_all_buttons();
        break;
    }
  }
  return any;
}

}  // namespace cgapiano::sdl
