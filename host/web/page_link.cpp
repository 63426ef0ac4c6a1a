#include "host/web/page_link.h"

namespace cgapiano::web {

PageLink::PageLink() : sink_([this](const HostInput& e) { into_machine(e); }) {}

void PageLink::push(const HostInput& e) {
  if (e.kind == HostInput::Kind::Position) {
    last_position_ = e;
    position_waiting_ = true;
  }
  if (e.kind == HostInput::Kind::Key)
    input_.key(e.a, e.b);
  else
    input_.mouse(e);  // a MIDI note held is let go: the mouse takes over
}

bool PageLink::click(int place) {
  Point at;
  const bool placed = place_point(place, at);
  if (!placed && place != static_cast<int>(Place::Here)) return false;
  for (const HostInput& e : click_inputs(placed ? &at : nullptr)) push(e);
  return true;
}

int PageLink::menu_step(int dx, int dy) {
  if (watch_.now().screen != Screen::Menu) return -1;
  const Point to = web::menu_step(pointer_now(), dx, dy);
  push({HostInput::Kind::Position, to.x * 2, to.y});
  return hit_test_menu(static_cast<std::int16_t>(to.x), static_cast<std::int16_t>(to.y));
}

void PageLink::into_machine(const HostInput& e) {
  switch (e.kind) {
    case HostInput::Kind::Position:
      if (e.a == last_position_.a && e.b == last_position_.b) position_waiting_ = false;
      break;
    case HostInput::Kind::Button:
      buttons_ = e.b ? buttons_ | e.a : buttons_ & ~e.a;
      break;
    case HostInput::Kind::ReleaseAll:
      buttons_ = 0;
      break;
    case HostInput::Kind::Key:
      break;
  }
  send_to_machine(e);
}

void PageLink::mouse_polled() {
  input_.buttons_read();
  // Only a press the program had not seen is worth composing a picture for.
  if (!watch_.polled(buttons_ != 0)) return;
  pc::compose_frame(pressed_frame_);
  watch_.pressed(pressed_frame_, pc::pointer_state());
}

Point PageLink::pointer_now() const {
  if (position_waiting_) return {last_position_.a / 2, last_position_.b};
  const pc::PointerState p = pc::pointer_state();
  return {p.x_units / 2, p.y};
}

}  // namespace cgapiano::web
