#include "host/input/press_queue.h"

#include <cstdint>

#include "pc/host.h"

namespace cgapiano {

void send_to_machine(const HostInput& e) {
  switch (e.kind) {
    case HostInput::Kind::Position:
      pc::input_mouse_position(e.a, e.b);
      break;
    case HostInput::Kind::Button:
      pc::input_button(static_cast<std::uint16_t>(e.a), e.b != 0);
      break;
    case HostInput::Kind::Key:
      pc::input_key(static_cast<std::uint8_t>(e.a), static_cast<std::uint8_t>(e.b));
      break;
    case HostInput::Kind::ReleaseAll:
      pc::input_release_all_buttons();
      break;
  }
}

void PressQueue::push(const HostInput& e) {
  // Only the latest position matters between two deliveries.
  if (e.kind == HostInput::Kind::Position && !events_.empty() &&
      events_.back().kind == HostInput::Kind::Position) {
    events_.back() = e;
    return;
  }
  if (events_.size() < MOST) events_.push_back(e);
}

bool PressQueue::deliver(const Sink& sink) {
  bool any = false;
  while (ready()) {
    held_ = false;
    const HostInput e = events_.front();
    events_.pop_front();
    any = true;
    sink(e);
    if (e.kind == HostInput::Kind::Button && e.b != 0) {
      held_ = true;
      seen_ = false;
    }
  }
  return any;
}

}  // namespace cgapiano
