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

// Picture rows `first` to `last`, both included.
struct Rows {
  int first = 0;
  int last = 1 << 30;
};
// Window rows from `top`, `count` of them.
struct Band {
  int top = 0;
  int count = 0;
};

// Fills `out`: `frame` in `picture` (which lies inside `out`), each of its pixels a block of whole
// window pixels, and black around it. No picture pixel is lost while `picture` is at least as
// large as the frame. With `rows`, only the window rows that show those picture rows are drawn
// (the rest is left as it was: a picture that changed there alone); returns the rows drawn.
Band scale_picture(const pc::Frame& frame, const Palette& palette, const Area& picture,
                   const Pixels& out, Rows rows = {});

// The picture rows where two frames of one size differ; none (first past last) when they do not.
Rows changed_rows(const pc::Frame& now, const pc::Frame& before);

}  // namespace cgapiano::sdl
