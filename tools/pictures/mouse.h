// The white mouse (the animal) that stands for a button on three of the screens.
#pragma once

#include <string_view>

#include "tools/pictures/canvas.h"

namespace cgapiano::pictures {

// Draws the mouse lying on its side, filling the pixel box x1..x2, y1..y2, with `word` in big
// dark letters on its body (none if empty).
void draw_mouse(Canvas& c, int x1, int y1, int x2, int y2, bool facing_right,
                std::string_view word);

}  // namespace cgapiano::pictures
