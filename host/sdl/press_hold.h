// Input on its way to the machine. The program reads the buttons' state, not their presses, and
// a tune reads it only between its notes: a press and its release may both come before the next
// read. A press therefore goes in alone, and what came after it waits until the program has read
// the buttons with it down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace cgapiano::sdl {

struct InputEvent {
  enum class Kind { Position, Button, Key, ReleaseAll };
  Kind kind = Kind::Position;
  int a = 0;  // x units, button bit, or character code
  int b = 0;  // y, pressed (1) or released (0), or scan code
};

class PressHold {
 public:
  // Events beyond this are dropped: a machine that stops reading should not eat the host.
  static constexpr std::size_t MOST = 4096;

  void push(const InputEvent& e);
  // Puts into the machine what may go in now; true when anything went in.
  bool deliver();
  // The program read the buttons: the press it saw may be followed by what came after it.
  void buttons_read() {
    if (held_) seen_ = true;
  }
  // Something may go in now.
  bool ready() const { return !events_.empty() && !(held_ && !seen_); }

 private:
  std::deque<InputEvent> events_;
  bool held_ = false;  // a press went in; events behind it wait until it is seen
  bool seen_ = false;
};

}  // namespace cgapiano::sdl
