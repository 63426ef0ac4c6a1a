// Input on its way to the machine, shared by the hosts that get whole clicks at once. The program
// reads the buttons' state, not their presses, and a tune reads it only between its notes, so a
// press and its release may both come before the next read. A press therefore goes in alone, and
// what came after it waits until the program has read the buttons with it down.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace cgapiano {

struct HostInput {
  enum class Kind { Position, Button, Key, ReleaseAll };
  Kind kind = Kind::Position;
  int a = 0;  // x units, button bit, or character code
  int b = 0;  // y, pressed (1) or released (0), or scan code
};

// Puts one input into the machine through the pc/host.h input calls.
void send_to_machine(const HostInput& e);

class PressQueue {
 public:
  // Inputs beyond this are dropped: a machine that stops reading should not eat the host.
  static constexpr std::size_t MOST = 4096;
  using Sink = std::function<void(const HostInput&)>;

  void push(const HostInput& e);
  // Hands `sink` what may go in now; true when anything went.
  bool deliver(const Sink& sink = send_to_machine);
  // The program read the buttons: the press it saw may be followed by what came after it.
  void buttons_read() {
    if (held_) seen_ = true;
  }
  // Something may go in now.
  bool ready() const { return !events_.empty() && !(held_ && !seen_); }
  bool empty() const { return events_.empty(); }

 private:
  std::deque<HostInput> events_;
  bool held_ = false;  // a press went in; inputs behind it wait until it is seen
  bool seen_ = false;
};

}  // namespace cgapiano
