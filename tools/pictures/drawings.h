// The four screens, each drawn from scratch onto a fresh canvas.
#pragma once

#include <memory>

#include "tools/pictures/canvas.h"

namespace cgapiano::pictures {

inline constexpr int MODE5_WIDTH = 320;  // four shades
inline constexpr int MODE6_WIDTH = 640;  // two colours
inline constexpr int ROWS = 200;
inline constexpr double MODE5_ASPECT = 1.2;
inline constexpr double MODE6_ASPECT = 2.4;

std::unique_ptr<Canvas> draw_title();
std::unique_ptr<Canvas> draw_keyboard();
std::unique_ptr<Canvas> draw_menu();
std::unique_ptr<Canvas> draw_exit();

}  // namespace cgapiano::pictures
