#include "host/input/input_feed.h"

#include "pc/host.h"

namespace cgapiano {

using Kind = HostInput::Kind;

void InputFeed::mouse(const HostInput& e) {
  if (e.kind == Kind::ReleaseAll)
    real_buttons_ = 0;
  else if (e.kind == Kind::Button)
    real_buttons_ = e.b != 0 ? real_buttons_ | e.a : real_buttons_ & ~e.a;
  else if (e.kind != Kind::Position)
    return;
  act(midi_.mouse_used((real_buttons_ & pc::BUTTON_LEFT) != 0));
  push(e);
}

void InputFeed::push(const HostInput& e) {
  // A full queue let every button go: no note of ours is down any more either.
  if (!queue_.push(e)) (void)midi_.lost();
}

void InputFeed::act(const midi::PressAction& a) {
  midi::as_mouse(
      a,
      [this](int x_units, int y) {
        push({Kind::Position, x_units, y});
      },
      [this](bool down) {
        push({Kind::Button, pc::BUTTON_LEFT, down ? 1 : 0});
      });
}

}  // namespace cgapiano
