// Input from the page, held until the machine asks for it, so that a quick click is never lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "pc/host.h"

namespace cgapiano::web {

struct InputEvent {
  enum class Kind { Position, Button, Key, ReleaseAll };
  Kind kind = Kind::Position;
  int a = 0;  // x units, button bit, or character code
  int b = 0;  // y, pressed (1) or released (0), or scan code
};

// The page may press and release a button between two polls. A press is therefore delivered
// alone, and nothing queued behind it goes in until a whole service has run with it down and it
// has lasted as long as a quick click by hand.
class InputQueue {
 public:
  // Events beyond this are dropped; a machine that stops servicing should not eat the page.
  static constexpr std::size_t MOST = 4096;
  // Shorter than a tone's wait on the clock between two looks at the mouse, so a click never
  // repeats a note, and as long as a brisk click by hand.
  static constexpr pc::Nanos SHORTEST_PRESS = 80'000'000;

  void push(const InputEvent& e);
  bool empty() const { return events_.empty(); }
  // Nothing queued and no press held: a service has nothing to do here.
  bool quiet() const { return !held_ && events_.empty(); }
  // While a press holds back queued events: the machine time at which they may follow.
  bool holding() const { return held_ && !events_.empty(); }
  pc::Nanos hold_ends() const { return pressed_at_ + SHORTEST_PRESS; }

  // At the start of a service: deliver what is due; this service then sees it.
  void on_service(pc::Nanos now);
  // From an idle: deliver what is due; only the next service will see it.
  void on_idle(pc::Nanos now);

 private:
  void deliver(pc::Nanos now);

  std::deque<InputEvent> events_;
  bool held_ = false;  // a press was delivered and events behind it wait
  bool seen_ = false;  // a service has begun since that press was delivered
  pc::Nanos pressed_at_ = 0;
};

}  // namespace cgapiano::web
