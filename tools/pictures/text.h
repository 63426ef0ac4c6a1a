// Lettering: lines in the machine's own 8x8 font, plain or enlarged with smoothed diagonals.
#pragma once

#include <string_view>

#include "tools/pictures/canvas.h"

namespace cgapiano::pictures {

inline constexpr int GLYPH_SIZE = 8;

inline int text_width(std::string_view s, int scale = 1) {
  return static_cast<int>(s.size()) * GLYPH_SIZE * scale;
}

// Pixels of `s` with its top left at (x, y). Scales 2 and 4 are smoothed (Scale2x, once or
// twice), so big letters keep their curves instead of growing stairs.
Mask text_mask(const Canvas& canvas, int x, int y, std::string_view s, int scale = 1);

void text(Canvas& canvas, int x, int y, std::string_view s, const Ink& ink, int scale = 1);

}  // namespace cgapiano::pictures
