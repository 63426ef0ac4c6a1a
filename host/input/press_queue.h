// Input on its way to the machine, shared by the hosts that get whole clicks at once. The program
// reads the buttons' state, not their presses, and a tune reads it only between its notes, so a
// press and its release may both come before the next read. A press therefore goes in alone, and
// what came after it waits until the program has read the buttons with it down.
//
// Every press the program sees sounds at least one click note, so presses that come faster than
// notes would make a backlog that sounds on long after the clicking stopped. At most
// MOST_WAITING_PRESSES wait: a press beyond them at the place of the newest one merges into it
// (that press is held until this one's release), and a press anywhere else takes the oldest
// waiting press's turn, so a click on Quit or the menu is never stuck behind a burst.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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
  // Room for this many inputs; a queue that fills lets every button go and starts again, so no
  // press is left down for want of room for its release.
  static constexpr std::size_t MOST = 4096;
  // A click sounds CLICK_NOTE_TICKS (two ticks, 0.11 s): four presses waiting are under half a
  // second of notes, the press the machine holds unread among them.
  static constexpr int MOST_WAITING_PRESSES = 4;
  using Sink = std::function<void(const HostInput&)>;

  PressQueue();

  // False when the queue was full: what waited was dropped for a release of every button.
  bool push(const HostInput& e);
  // Hands `sink` what may go in now; true when anything went.
  bool deliver(const Sink& sink = send_to_machine);
  // The program read the buttons: the press it saw may be followed by what came after it.
  void buttons_read() {
    if (held_) seen_ = true;
  }
  // Something may go in now.
  bool ready() const { return count_ > 0 && !(held_ && !seen_); }
  bool empty() const { return count_ == 0; }
  // Presses that will still each sound a note: those queued and one in the machine not yet read.
  int presses_waiting() const { return queued_presses_ + (held_ && !seen_ ? 1 : 0); }

 private:
  struct Entry {
    HostInput input;
    // A press takes the move just before it along, so that merging or dropping it takes that too.
    bool moves = false;
    // Where a press is made, when an input still queued set it (else it is wherever the machine's
    // pointer is).
    bool placed = false;
    int x = 0, y = 0;
  };
  static bool is_press(const Entry& e) {
    return e.input.kind == HostInput::Kind::Button && e.input.b != 0;
  }
  Entry& at(std::size_t i) { return ring_[(head_ + i) % MOST]; }
  const Entry& at(std::size_t i) const { return ring_[(head_ + i) % MOST]; }
  void append(const Entry& e);
  void erase(std::size_t i);
  void forget(const Entry& e);  // the counts, for an entry taken off
  void push_press(const HostInput& e);
  // The newest press waits at `press`'s place with only its release (and moves to that same
  // place) behind it: those are taken off, so it is held until `press`'s release, and true.
  bool merge_into_newest(const Entry& press);
  void drop_oldest_press();

  std::vector<Entry> ring_;  // MOST entries, made once: a burst allocates nothing
  std::size_t head_ = 0, count_ = 0;
  int queued_presses_ = 0;
  // Where the pointer is once everything queued has gone in, while queued inputs set it.
  std::size_t placing_ = 0;  // queued inputs that move the pointer
  int tail_x_ = 0, tail_y_ = 0;
  bool held_ = false;  // a press went in; inputs behind it wait until it is seen
  bool seen_ = false;
};

}  // namespace cgapiano
