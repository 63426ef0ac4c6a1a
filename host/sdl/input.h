// The host's mouse and keyboard as the machine's: SDL's events become the mouse driver's
// positions and buttons and the BIOS's keystrokes.
#pragma once

#include <SDL.h>

#include "host/input/input_feed.h"
#include "host/sdl/video.h"

namespace cgapiano::sdl {

class Input {
 public:
  explicit Input(Video& video) : video_(video) {}

  // A mouse or keyboard event, queued for deliver(); true when it went into the machine at once
  // (a break). Alt+Enter and F11 go to the window instead.
  bool handle(const SDL_Event& e);
  // The window lost the focus: buttons held down there will never come up.
  void focus_lost() { feed_.mouse({HostInput::Kind::ReleaseAll, 0, 0}); }
  // The pointer left the window, where the host's cursor is to be seen again.
  void pointer_left() {
    SDL_ShowCursor(SDL_ENABLE);
    cursor_shown_ = true;
  }

  // Live MIDI's notes go in on the same road as the mouse's presses.
  InputFeed& feed() { return feed_; }
  // Puts into the machine what may go in now; true when anything went in.
  bool deliver() { return feed_.deliver(); }
  void buttons_read() { feed_.buttons_read(); }

 private:
  void mouse_at(int x, int y);
  bool key(const SDL_KeyboardEvent& k);

  Video& video_;
  InputFeed feed_;
  bool cursor_shown_ = true;
};

}  // namespace cgapiano::sdl
