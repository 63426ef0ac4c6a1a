// What passes between the page and the machine, apart from the page itself: input (the mouse, keys
// and Web MIDI) on the hosts' one road, the page's controls as clicks at their places, and what
// the screen shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/input/input_feed.h"
#include "host/web/page_controls.h"
#include "host/web/screen_watch.h"
#include "pc/host.h"

namespace cgapiano::web {

class PageLink {
 public:
  PageLink();

  // From the page, whenever it likes: the mouse's or a key's input, or a Web MIDI message.
  void push(const HostInput& e);
  void midi(const std::uint8_t* bytes, std::size_t size) { input_.midi(bytes, size); }
  // A click of a page control at a place (page_controls.h); false for no place.
  bool click(int place);
  // The page's choice in the menu moved one step: the pointer goes to the area it lands on,
  // whose hit_test_menu result is returned; -1, and nothing moves, when the menu is not shown.
  int menu_step(int dx, int dy);

  // From the host's services: into the machine what may go in now; true when anything went.
  bool deliver() { return input_.deliver(sink_); }
  bool ready() const { return input_.ready(); }
  // From Host::mouse_polled.
  void mouse_polled();
  // The picture on the monitor now.
  void look(const pc::Frame& frame) { watch_.look(frame, pc::pointer_state()); }
  const ScreenNow& screen() const { return watch_.now(); }

 private:
  void into_machine(const HostInput& e);
  // Where the pointer is, or will be once the position given last has gone in.
  Point pointer_now() const;

  InputFeed input_;
  PressQueue::Sink sink_;
  int buttons_ = 0;  // as the machine has them
  HostInput last_position_;
  bool position_waiting_ = false;  // last_position_ has not gone in yet
  ScreenWatch watch_;
  pc::Frame pressed_frame_;  // the screen when the program found a press
};

}  // namespace cgapiano::web
