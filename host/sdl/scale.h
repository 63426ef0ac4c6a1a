// The monitor's picture in a window's pixels: nearest neighbour, letterboxed in black.
#pragma once

#include <array>
#include <cstdint>

#include "host/sdl/view.h"
#include "pc/host.h"

namespace cgapiano::sdl {

// 32-bit pixels, rows `pitch` pixels apart.
struct Pixels {
  std::uint32_t* data = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
};

// The pixel value of each grey level, and of the bars.
struct Palette {
  std::array<std::uint32_t, 256> grey{};
  std::uint32_t black = 0;
};

// Fills `out`: `frame` in `picture` (which lies inside `out`), each of its pixels a block of whole
// window pixels, and black around it. No picture pixel is lost while `picture` is at least as
// large as the frame.
void scale_picture(const pc::Frame& frame, const Palette& palette, const Area& picture,
                   const Pixels& out);

}  // namespace cgapiano::sdl
