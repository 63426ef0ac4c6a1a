#include "host/input/press_queue.h"

#include <cstdint>

#include "pc/host.h"

namespace cgapiano {

using Kind = HostInput::Kind;

void send_to_machine(const HostInput& e) {
  switch (e.kind) {
    case Kind::Position:
      pc::input_mouse_position(e.a, e.b);
      break;
    case Kind::Button:
      pc::input_button(static_cast<std::uint16_t>(e.a), e.b != 0);
      break;
    case Kind::Key:
      pc::input_key(static_cast<std::uint8_t>(e.a), static_cast<std::uint8_t>(e.b));
      break;
    case Kind::ReleaseAll:
      pc::input_release_all_buttons();
      break;
  }
}

PressQueue::PressQueue() : ring_(MOST) {}

bool PressQueue::push(const HostInput& e) {
  bool room = true;
  if (count_ == MOST) {
    head_ = count_ = placing_ = 0;
    queued_presses_ = 0;
    append({{Kind::ReleaseAll, 0, 0}});
    room = false;
  }
  if (e.kind == Kind::Position) {
    // Where a queued input puts the pointer already, a move changes nothing.
    if (placing_ > 0 && e.a == tail_x_ && e.b == tail_y_) return room;
    tail_x_ = e.a;
    tail_y_ = e.b;
    // Only the latest position matters between two deliveries.
    if (count_ > 0 && at(count_ - 1).input.kind == Kind::Position) {
      at(count_ - 1).input = e;
      return room;
    }
  } else if (e.kind == Kind::Button && e.b != 0) {
    push_press(e);
    return room;
  }
  append({e});
  return room;
}

void PressQueue::push_press(const HostInput& e) {
  Entry press{e};
  if (count_ > 0 && at(count_ - 1).input.kind == Kind::Position) {
    press.moves = press.placed = true;
    press.x = at(count_ - 1).input.a;
    press.y = at(count_ - 1).input.b;
    erase(count_ - 1);
  } else if (placing_ > 0) {
    press.placed = true;
    press.x = tail_x_;
    press.y = tail_y_;
  }
  if (presses_waiting() >= MOST_WAITING_PRESSES) {
    if (merge_into_newest(press)) return;
    drop_oldest_press();
  }
  append(press);
}

bool PressQueue::merge_into_newest(const Entry& press) {
  const int button = press.input.a;
  std::size_t i = count_;
  const auto skip_moves_here = [&] {
    while (i > 0 && press.placed && at(i - 1).input.kind == Kind::Position &&
           at(i - 1).input.a == press.x && at(i - 1).input.b == press.y)
      --i;
  };
  skip_moves_here();
  if (i == 0) return false;
  const HostInput& release = at(i - 1).input;
  if (release.kind != Kind::Button || release.a != button || release.b != 0) return false;
  --i;
  skip_moves_here();
  if (i == 0) return false;
  const Entry& newest = at(i - 1);
  if (!is_press(newest) || newest.input.a != button || newest.placed != press.placed ||
      (press.placed && (newest.x != press.x || newest.y != press.y)))
    return false;
  while (count_ > i) erase(count_ - 1);
  return true;
}

void PressQueue::drop_oldest_press() {
  std::size_t i = 0;
  while (i < count_ && !is_press(at(i))) ++i;
  if (i == count_) return;
  const int button = at(i).input.a;
  erase(i);
  // Its release goes with it; a release of more buttons, or a press of the same one again (a
  // press moved while held), stays.
  for (; i < count_; ++i) {
    const HostInput& next = at(i).input;
    if (next.kind == Kind::ReleaseAll) return;
    if (next.kind != Kind::Button || (next.a & button) == 0) continue;
    if (next.b == 0 && next.a == button) erase(i);
    return;
  }
}

void PressQueue::append(const Entry& e) {
  at(count_) = e;
  ++count_;
  if (e.moves || e.input.kind == Kind::Position) ++placing_;
  if (is_press(e)) ++queued_presses_;
}

void PressQueue::erase(std::size_t i) {
  forget(at(i));
  for (std::size_t j = i; j + 1 < count_; ++j) at(j) = at(j + 1);
  --count_;
}

void PressQueue::forget(const Entry& e) {
  if (e.moves || e.input.kind == Kind::Position) --placing_;
  if (is_press(e)) --queued_presses_;
}

bool PressQueue::deliver(const Sink& sink) {
  bool any = false;
  while (ready()) {
    held_ = false;
    const Entry e = at(0);
    forget(e);
    head_ = (head_ + 1) % MOST;
    --count_;
    any = true;
    if (e.moves) sink({Kind::Position, e.x, e.y});
    sink(e.input);
    if (is_press(e)) {
      held_ = true;
      seen_ = false;
    }
  }
  return any;
}

}  // namespace cgapiano
