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
// alone, and nothing queued behind it goes in until the program has read the buttons with it
// down.
class InputQueue {
 public:
  // Events beyond this are dropped; a machine that stops servicing should not eat the page.
  static constexpr std::size_t MOST = 4096;

  void push(const InputEvent& e);
  bool empty() const { return events_.empty(); }
  // Nothing queued and no press held: a service has nothing to do here.
  bool quiet() const { return !held_ && events_.empty(); }
  // While a press holds back queued events: the machine time at which they may follow.
  bool holding() const { return held_ && !events_.empty(); }
  bool press_seen() const { return seen_; }

  // At the start of a service: deliver what is due; this service then sees it.
  void on_service();
  // From an idle: deliver what is due; only the next service will see it.
  void on_idle();
  // The program read the buttons: a press it saw may now be followed by its release.
  void on_mouse_polled();

 private:
  void deliver();

  std::deque<InputEvent> events_;
  bool held_ = false;  // a press was delivered and events behind it wait
  bool seen_ = false;  // the program has read the buttons since that press was delivered
};

}  // namespace cgapiano::web
