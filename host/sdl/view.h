// Where the picture sits in the window, and how host positions map to the mouse driver's units.
#pragma once

#include <algorithm>
#include <cmath>

namespace cgapiano::sdl {

// A rectangle in window or drawable pixels.
struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};

// The largest 4:3 area that fits in `width` x `height`, centred (the monitor's shape: each CGA
// pixel of mode 5 is 1.2 times taller than wide).
inline Area picture_area(int width, int height) {
  Area a;
  if (static_cast<long long>(width) * 3 >= static_cast<long long>(height) * 4) {
    a.h = height;
    a.w = static_cast<int>(static_cast<long long>(height) * 4 / 3);
  } else {
    a.w = width;
    a.h = static_cast<int>(static_cast<long long>(width) * 3 / 4);
  }
  a.x = (width - a.w) / 2;
  a.y = (height - a.h) / 2;
  return a;
}

inline bool area_contains(const Area& a, double x, double y) {
  return x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
}

inline constexpr int UNITS_X = 640;
inline constexpr int UNITS_Y = 200;

struct Units {
  int x = 0, y = 0;
};

// A host position to driver units, x 0..639, y 0..199; outside the area it holds to the edge.
inline Units to_units(const Area& a, double x, double y) {
  if (a.w <= 0 || a.h <= 0) return {};
  const int ux = static_cast<int>(std::floor((x - a.x) * UNITS_X / a.w));
  const int uy = static_cast<int>(std::floor((y - a.y) * UNITS_Y / a.h));
  return {std::clamp(ux, 0, UNITS_X - 1), std::clamp(uy, 0, UNITS_Y - 1)};
}

struct Point {
  int x = 0, y = 0;
};

// The host position in the middle of a driver unit, which maps back to that same unit.
inline Point from_units(const Area& a, int x_units, int y) {
  return {a.x + static_cast<int>(std::floor((x_units + 0.5) * a.w / UNITS_X)),
          a.y + static_cast<int>(std::floor((y + 0.5) * a.h / UNITS_Y))};
}

}  // namespace cgapiano::sdl
