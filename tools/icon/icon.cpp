#include "tools/icon/icon.h"

#include <algorithm>
#include <cmath>

namespace cgapiano::icon {

namespace {

using pictures::BLACK;
using pictures::Canvas;
using pictures::DARK;
using pictures::LIGHT;
using pictures::WHITE;

// What each size keeps: fewer, wider keys at the small sizes, so a key is never a lone pixel.
struct Layout {
  int size;
  int white_keys;
  int border;       // case around the keys, left, right and below
  int lid;          // case above the keys
  int black_depth;  // rows the raised keys reach down into the white ones
  int corner;       // pixels cut from each corner of the case
  int line;         // width of the lines between keys
};

constexpr Layout LAYOUTS[] = {
    {16, 4, 1, 3, 6, 1, 1},         {22, 4, 1, 4, 9, 1, 1},       {24, 4, 1, 5, 10, 2, 1},
    {32, 5, 2, 6, 13, 2, 1},        {36, 5, 2, 7, 15, 2, 1},      {48, 7, 3, 10, 20, 3, 1},
    {64, 8, 4, 13, 26, 4, 1},       {72, 8, 4, 14, 29, 4, 1},     {96, 10, 5, 19, 39, 6, 2},
    {128, 10, 7, 26, 52, 8, 2},     {192, 10, 10, 38, 78, 12, 3}, {256, 10, 13, 50, 103, 16, 4},
    {512, 10, 26, 100, 206, 32, 8},
};

const Layout& layout_for(int size) {
  for (const Layout& l : LAYOUTS)
    if (l.size == size) return l;
  return LAYOUTS[std::size(LAYOUTS) - 1];
}

// White key k of an octave from C has a raised key on its right unless it is E or B.
bool raised_after(int k) {
  const int in_octave = k % 7;
  return in_octave != 2 && in_octave != 6;
}

// Left edge of the line before white key k.
int line_x(const Layout& l, int k) {
  const int inner = l.size - 2 * l.border - l.line;
  return l.border + static_cast<int>(std::lround(static_cast<double>(k) * inner / l.white_keys));
}

void draw_case(Canvas& c, const Layout& l) {
  const int s = l.size;
  // The screen's own background: dark grey dithered with black, at the larger sizes.
  c.rect(0, 0, s - 1, s - 1, s >= 48 ? pictures::checker(DARK, BLACK) : pictures::solid(DARK));
  // A light rim along the top and left catches the light, as the pictures' raised shapes do.
  const int rim = std::max(1, s / 64);
  c.rect(0, 0, s - 1, rim - 1, pictures::solid(LIGHT));
  c.rect(0, 0, rim - 1, s - 1, pictures::solid(LIGHT));
}

void draw_keys(Canvas& c, const Layout& l) {
  const int top = l.lid, bottom = l.size - l.border - 1;
  const int left = line_x(l, 0), right = line_x(l, l.white_keys) + l.line - 1;
  c.rect(left, top, right, bottom, pictures::solid(BLACK));
  for (int k = 0; k < l.white_keys; ++k)
    c.rect(line_x(l, k) + l.line, top + l.line, line_x(l, k + 1) - 1, bottom - l.line,
           pictures::solid(WHITE));
  // The raised keys: light grey as on the piano screen, outlined in black, centred on a line.
  const int pitch = (right - left) / l.white_keys;
  const int half = std::max(1, (pitch * 7 + 10) / 20);
  for (int k = 0; k + 1 < l.white_keys; ++k) {
    if (!raised_after(k)) continue;
    const int centre = line_x(l, k + 1) + l.line / 2;
    const int x1 = centre - half, x2 = centre + half - (l.line % 2 == 0 ? 1 : 0);
    const int y2 = top + l.black_depth;
    c.rect(x1, top, x2, y2, pictures::solid(BLACK));
    if (x2 - x1 >= 2 * l.line + 1)
      c.rect(x1 + l.line, top + l.line, x2 - l.line, y2 - l.line, pictures::solid(LIGHT));
  }
}

}  // namespace

std::vector<int> draw_icon(int size) {
  const Layout& l = layout_for(size);
  Canvas c(l.size, l.size, 1.0, BLACK);
  draw_case(c, l);
  draw_keys(c, l);
  std::vector<int> out(c.pixels().begin(), c.pixels().end());
  // The case's corners are cut on a quarter circle.
  for (int y = 0; y < l.corner; ++y) {
    for (int x = 0; x < l.corner; ++x) {
      const double dx = l.corner - x - 0.5, dy = l.corner - y - 0.5;
      if (dx * dx + dy * dy <= (l.corner - 0.5) * (l.corner - 0.5)) continue;
      for (const auto& [px, py] :
           {std::pair{x, y}, std::pair{l.size - 1 - x, y}, std::pair{x, l.size - 1 - y},
            std::pair{l.size - 1 - x, l.size - 1 - y}})
        out[static_cast<std::size_t>(py * l.size + px)] = OUTSIDE;
    }
  }
  return out;
}

}  // namespace cgapiano::icon
