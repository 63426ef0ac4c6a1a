// The program's icon: a piano keyboard in the four shades of the piano screen, drawn for each
// size rather than scaled, so that its keys stay whole pixels.
#pragma once

#include <vector>

#include "tools/pictures/canvas.h"

namespace cgapiano::icon {

// The sizes the icon is drawn at, in pixels square: every size of the desktop's icon themes.
inline constexpr int SIZES[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// A shade of the piano screen, or OUTSIDE for the transparent pixels around the case.
inline constexpr int OUTSIDE = -1;

// The icon at `size` (one of SIZES), one shade a pixel, row by row.
std::vector<int> draw_icon(int size);

}  // namespace cgapiano::icon
