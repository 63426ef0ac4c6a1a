// The window and the picture in it, drawn by us into the window's own surface: no renderer, so
// no graphics driver stack is loaded to show 320 x 200 pixels.
#pragma once

#include <SDL.h>

#include "host/sdl/scale.h"
#include "host/sdl/view.h"
#include "pc/host.h"

namespace cgapiano::sdl {

class Video {
 public:
  Video() = default;
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // Starts SDL's video and opens the window; false when there is no display, and also, with one
  // line on standard error giving SDL's reason, when there is one but no window can be made.
  bool open();
  bool is_open() const { return window_ != nullptr; }
  SDL_Window* window() const { return window_; }

  // The picture's place in window coordinates, where mouse events live.
  const Area& picture_in_window() const { return picture_window_; }
  // How long one refresh of the display lasts.
  pc::Nanos refresh() const { return refresh_; }

  // A window event; true when the picture must be drawn again.
  bool window_event(const SDL_WindowEvent& e);
  void toggle_full_screen();

  // Draws `frame` into the window and shows it; false when the window has no surface to draw on
  // (it is drawn again at the next change of size). With `rows`, the window shows the last
  // frame already, but for those picture rows: only they are drawn and sent to the display.
  bool show(const pc::Frame& frame, Rows rows = {});

 private:
  void layout();

  SDL_Window* window_ = nullptr;
  Area picture_window_;
  pc::Nanos refresh_ = 16666667;
  // For a window whose pixels are not 32 bits wide: drawn here, then converted by SDL.
  SDL_Surface* staging_ = nullptr;
};

}  // namespace cgapiano::sdl
