// The tune menu: a grid of twenty cells the program writes tune names into, and two mice below
// for the next and previous pages.
#include "tools/pictures/drawings.h"
#include "tools/pictures/mouse.h"
#include "tools/pictures/text.h"

namespace cgapiano::pictures {

namespace {

constexpr int CELL_W = 80;
constexpr int CELL_H = 24;
constexpr int GRID_ROWS = 5;
constexpr int GRID_BOTTOM = CELL_H * GRID_ROWS - 1;  // row 119

}  // namespace

std::unique_ptr<Canvas> draw_menu() {
  auto canvas = std::make_unique<Canvas>(MODE5_WIDTH, ROWS, MODE5_ASPECT, DARK);
  Canvas& c = *canvas;
  // Cells are 80 x 24 with a two-pixel line between neighbours; the line at a cell's edge is
  // shared with the frame.
  for (int col = 0; col < MODE5_WIDTH / CELL_W; ++col) {
    for (int row = 0; row < GRID_ROWS; ++row) {
      const int x1 = col * CELL_W + 1;
      const int x2 = col * CELL_W + CELL_W - 2;
      const int y1 = row * CELL_H + 1;
      const int y2 = row * CELL_H + CELL_H - 2;
      c.rect(x1, y1, x2, y2, solid(BLACK));
    }
  }
  c.rect(1, GRID_BOTTOM + 1, MODE5_WIDTH - 2, ROWS - 2, checker(BLACK, LIGHT));
  draw_mouse(c, 2, GRID_BOTTOM + 2, 158, ROWS - 3, true, "More");
  draw_mouse(c, 161, GRID_BOTTOM + 2, 317, ROWS - 3, false, "Less");
  const int x = (MODE5_WIDTH - text_width("or")) / 2;
  const int y = ROWS - 2 - GLYPH_SIZE;
  const Mask word = text_mask(c, x, y, "or");
  c.paint(outline(word), solid(BLACK));
  c.paint(word, solid(WHITE));
  return canvas;
}

}  // namespace cgapiano::pictures
