// The opening screen: the name in block letters, how to play, a composer's portrait and a mouse.
#include <string_view>

#include "tools/pictures/drawings.h"
#include "tools/pictures/mouse.h"
#include "tools/pictures/text.h"

namespace cgapiano::pictures {

namespace {

// Block letters five cells wide and seven high.
struct BlockLetter {
  char letter;
  const char* rows[7];
};

constexpr BlockLetter BlockFont[] = {
    {'C', {".####", "##...", "#....", "#....", "#....", "##...", ".####"}},
    {'G', {".####", "##...", "#....", "#.###", "#...#", "##..#", ".####"}},
    {'A', {".###.", "##.##", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'P', {"####.", "#..##", "#...#", "#..##", "####.", "#....", "#...."}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'N', {"#...#", "##..#", "###.#", "#.###", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "##.##", "#...#", "#...#", "#...#", "##.##", ".###."}},
};

constexpr int CELL_W = 4;
constexpr int CELL_H = 4;
constexpr int LETTER_GAP = 4;

Mask block_word(const Canvas& c, int x, int y, std::string_view word) {
  Mask m = c.blank();
  for (char ch : word) {
    for (const BlockLetter& b : BlockFont) {
      if (b.letter != ch) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (b.rows[row][col] == '#')
            for (int dy = 0; dy < CELL_H; ++dy)
              for (int dx = 0; dx < CELL_W; ++dx)
                m.set(x + col * CELL_W + dx, y + row * CELL_H + dy);
    }
    x += 5 * CELL_W + LETTER_GAP;
  }
  return m;
}

void title_word(Canvas& c) {
  const Mask letters = block_word(c, 8, 8, "CGAPIANO");
  const Mask rim = outline(letters, true);
  const Mask all = unite(letters, rim);
  // A deep shadow down and to the right, then the outlined letters with a grey lower edge.
  Mask shadow = c.blank();
  for (int d = 1; d <= 3; ++d) shadow = unite(shadow, shift(all, d, d));
  c.paint(shadow, solid(BLACK));
  c.paint(rim, solid(BLACK));
  c.paint(letters, solid(WHITE));
  c.paint(subtract(letters, shift(letters, -1, -1)), solid(LIGHT));
}

void plate(Canvas& c, int x1, int y1, int x2, int y2) {
  c.rect(x1, y1, x2, y2, solid(LIGHT));
  c.rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, solid(BLACK));
  c.rect(x2 + 1, y1 + 2, x2 + 2, y2 + 2, solid(BLACK));
  c.rect(x1 + 2, y2 + 1, x2 + 2, y2 + 2, solid(BLACK));
}

void how_to_play(Canvas& c) {
  constexpr std::string_view LINES[] = {"Click a key or type one", "Songs lists the tunes",
                                        "Esc or click stops one"};
  plate(c, 6, 48, 197, 88);
  int y = 53;
  for (std::string_view line : LINES) {
    text(c, 10, y, line, solid(WHITE));
    y += 12;
  }
}

// The portrait sits in an oval; all its coordinates are square units.
constexpr double CX = 256;
constexpr double CY = 100;
constexpr double FRAME_RX = 58;
constexpr double FRAME_RY = 79;
constexpr double INNER_RX = 50;
constexpr double INNER_RY = 71;

void oval_frame(Canvas& c) {
  c.ellipse(CX + 3, CY + 4, FRAME_RX, FRAME_RY);
  c.fill(solid(BLACK));
  c.ellipse(CX, CY, FRAME_RX, FRAME_RY);
  const Mask outer = c.fill_mask();
  c.ellipse(CX, CY, INNER_RX, INNER_RY);
  const Mask inner = c.fill_mask();
  const Mask ring = subtract(outer, inner);
  c.paint(ring, solid(LIGHT));
  // Light falls from the upper left onto the gilt moulding.
  c.ellipse(CX - 2, CY - 3, FRAME_RX - 3.5, FRAME_RY - 3.5);
  const Mask lit = c.fill_mask();
  c.ellipse(CX + 2, CY + 3, FRAME_RX - 3.5, FRAME_RY - 3.5);
  const Mask lower = c.fill_mask();
  c.paint(subtract(subtract(ring, lower), inner), solid(WHITE));
  c.paint(subtract(subtract(ring, lit), inner), checker(LIGHT, DARK));
  c.paint(outline(outer, false), solid(BLACK));
  c.paint(edge(ring, false), solid(BLACK));
  c.paint(inner, checker(BLACK, DARK));
}

void coat(Canvas& c) {
  cairo_t* cr = c.cr();
  cairo_move_to(cr, CX - 60, CY + 80);
  cairo_line_to(cr, CX - 58, CY + 52);
  cairo_curve_to(cr, CX - 50, CY + 34, CX - 30, CY + 28, CX - 12, CY + 24);
  cairo_line_to(cr, CX + 12, CY + 24);
  cairo_curve_to(cr, CX + 30, CY + 28, CX + 50, CY + 34, CX + 58, CY + 52);
  cairo_line_to(cr, CX + 60, CY + 80);
  cairo_close_path(cr);
  const Mask body = c.fill_mask();
  c.paint(body, solid(DARK));
  c.paint(outline(body, false), solid(BLACK));
  // Lapels and a row of buttons.
  for (int side = -1; side <= 1; side += 2) {
    cairo_move_to(cr, CX + side * 12, CY + 26);
    cairo_curve_to(cr, CX + side * 24, CY + 40, CX + side * 20, CY + 60, CX + side * 13, CY + 80);
    c.stroke(solid(BLACK), 1.2);
    cairo_move_to(cr, CX + side * 16, CY + 30);
    cairo_curve_to(cr, CX + side * 26, CY + 44, CX + side * 23, CY + 60, CX + side * 17, CY + 80);
    c.stroke(solid(LIGHT), 0.9);
  }
}

void jabot(Canvas& c) {
  cairo_t* cr = c.cr();
  cairo_move_to(cr, CX - 11, CY + 22);
  cairo_line_to(cr, CX + 11, CY + 22);
  cairo_curve_to(cr, CX + 16, CY + 34, CX + 12, CY + 46, CX + 14, CY + 56);
  cairo_curve_to(cr, CX + 8, CY + 60, CX + 4, CY + 56, CX, CY + 62);
  cairo_curve_to(cr, CX - 4, CY + 56, CX - 8, CY + 60, CX - 14, CY + 56);
  cairo_curve_to(cr, CX - 12, CY + 46, CX - 16, CY + 34, CX - 11, CY + 22);
  cairo_close_path(cr);
  const Mask cloth = c.fill_mask();
  c.paint(cloth, solid(WHITE));
  c.paint(outline(cloth, false), solid(BLACK));
  // Folds of the lace.
  for (int i = 0; i < 4; ++i) {
    const double y = CY + 31 + i * 7.5;
    cairo_move_to(cr, CX - 10 + i * 0.5, y);
    cairo_curve_to(cr, CX - 5, y + 4, CX + 5, y + 4, CX + 10 - i * 0.5, y);
  }
  cairo_move_to(cr, CX, CY + 27);
  cairo_line_to(cr, CX, CY + 56);
  c.stroke(solid(LIGHT), 0.9);
}

// One sausage curl of the wig, lying across the side of the head.
void curl(Canvas& c, double x, double y, double rx, double ry) {
  c.ellipse(x, y, rx, ry);
  const Mask roll = c.fill_mask();
  c.paint(roll, solid(WHITE));
  c.paint(subtract(roll, shift(roll, 0, -2)), solid(LIGHT));
  c.paint(outline(roll, false), solid(DARK));
  c.ellipse(x - rx * 0.3, y - ry * 0.1, rx * 0.35, ry * 0.35);
  c.stroke(solid(LIGHT), 0.9);
}

void wig(Canvas& c) {
  cairo_t* cr = c.cr();
  // The mass of powdered hair behind the face, reaching to the shoulders.
  cairo_move_to(cr, CX - 38, CY + 40);
  cairo_curve_to(cr, CX - 44, CY + 10, CX - 40, CY - 30, CX - 28, CY - 46);
  cairo_curve_to(cr, CX - 16, CY - 60, CX + 16, CY - 60, CX + 28, CY - 46);
  cairo_curve_to(cr, CX + 40, CY - 30, CX + 44, CY + 10, CX + 38, CY + 40);
  cairo_curve_to(cr, CX + 24, CY + 44, CX - 24, CY + 44, CX - 38, CY + 40);
  cairo_close_path(cr);
  const Mask hair = c.fill_mask();
  c.paint(hair, solid(WHITE));
  c.paint(outline(hair, false), solid(BLACK));
  c.paint(subtract(hair, shift(hair, -2, -2)), solid(LIGHT));
  // Waves combed back over the crown.
  for (int i = 0; i < 3; ++i) {
    const double y = CY - 52 + i * 6;
    cairo_move_to(cr, CX - 22 + i * 2, y + 8);
    cairo_curve_to(cr, CX - 12, y - 2, CX + 12, y - 2, CX + 22 - i * 2, y + 8);
  }
  c.stroke(solid(LIGHT), 0.9);
}

void face(Canvas& c) {
  cairo_t* cr = c.cr();
  // Neck first, then the head over it.
  c.rect(static_cast<int>(CX - 9), static_cast<int>((CY + 8) / c.aspect()),
         static_cast<int>(CX + 9), static_cast<int>((CY + 24) / c.aspect()), checker(WHITE, LIGHT));
  cairo_move_to(cr, CX, CY - 34);
  cairo_curve_to(cr, CX + 14, CY - 34, CX + 20, CY - 22, CX + 20, CY - 8);
  cairo_curve_to(cr, CX + 20, CY + 8, CX + 12, CY + 20, CX, CY + 21);
  cairo_curve_to(cr, CX - 12, CY + 20, CX - 20, CY + 8, CX - 20, CY - 8);
  cairo_curve_to(cr, CX - 20, CY - 22, CX - 14, CY - 34, CX, CY - 34);
  cairo_close_path(cr);
  const Mask head = c.fill_mask();
  c.paint(head, solid(WHITE));
  // Shadow down the right cheek and under the jaw.
  c.paint(subtract(head, shift(head, -4, 0)), checker(WHITE, LIGHT));
  c.paint(subtract(head, shift(head, 0, -3)), checker(WHITE, LIGHT));
  c.paint(outline(head, false), solid(BLACK));

  // Brows, eyes, nose, mouth and the double chin of a well-fed master.
  for (int side = -1; side <= 1; side += 2) {
    cairo_move_to(cr, CX + side * 4, CY - 14);
    cairo_curve_to(cr, CX + side * 8, CY - 17, CX + side * 12, CY - 17, CX + side * 15, CY - 14);
    c.stroke(solid(DARK), 1.3);
    c.ellipse(CX + side * 9, CY - 9, 4.2, 2.4);
    c.fill(solid(WHITE));
    c.ellipse(CX + side * 9 + 1, CY - 9, 1.6, 2.0);
    c.fill(solid(BLACK));
    cairo_move_to(cr, CX + side * 4.5, CY - 11);
    cairo_curve_to(cr, CX + side * 7, CY - 13, CX + side * 11, CY - 13, CX + side * 13.5, CY - 10);
    c.stroke(solid(BLACK), 0.9);
  }
  cairo_move_to(cr, CX + 1, CY - 8);
  cairo_curve_to(cr, CX + 3, CY - 2, CX + 5, CY + 2, CX + 3, CY + 4);
  cairo_curve_to(cr, CX + 1, CY + 5, CX - 2, CY + 5, CX - 4, CY + 3);
  c.stroke(solid(DARK), 1.0);
  cairo_move_to(cr, CX - 6, CY + 10);
  cairo_curve_to(cr, CX - 2, CY + 12, CX + 2, CY + 12, CX + 6, CY + 10);
  c.stroke(solid(DARK), 1.2);
  cairo_move_to(cr, CX - 3, CY + 13.5);
  cairo_line_to(cr, CX + 3, CY + 13.5);
  c.stroke(solid(LIGHT), 0.9);
  cairo_move_to(cr, CX - 8, CY + 18);
  cairo_curve_to(cr, CX - 3, CY + 21, CX + 3, CY + 21, CX + 8, CY + 18);
  c.stroke(solid(LIGHT), 0.9);

  // The wig's front edge over the forehead.
  cairo_move_to(cr, CX - 21, CY - 10);
  cairo_curve_to(cr, CX - 24, CY - 34, CX - 12, CY - 42, CX, CY - 40);
  cairo_curve_to(cr, CX + 12, CY - 42, CX + 24, CY - 34, CX + 21, CY - 10);
  cairo_curve_to(cr, CX + 18, CY - 26, CX + 8, CY - 28, CX, CY - 25);
  cairo_curve_to(cr, CX - 8, CY - 28, CX - 18, CY - 26, CX - 21, CY - 10);
  cairo_close_path(cr);
  const Mask fringe = c.fill_mask();
  c.paint(fringe, solid(WHITE));
  c.paint(subtract(outline(fringe, false), subtract(outline(fringe, false), head)), solid(DARK));
}

void portrait(Canvas& c) {
  oval_frame(c);
  // Everything inside stays within the inner oval.
  c.ellipse(CX, CY, INNER_RX - 0.5, INNER_RY - 0.5);
  const Mask window = c.fill_mask();
  c.clip(&window);
  coat(c);
  wig(c);
  jabot(c);
  face(c);
  for (int side = -1; side <= 1; side += 2) {
    for (int i = 0; i < 4; ++i) {
      curl(c, CX + side * (29 - i * 0.5), CY - 14 + i * 13, 9.5, 6.8);
    }
  }
  c.unclip();
}

}  // namespace

std::unique_ptr<Canvas> draw_title() {
  auto canvas = std::make_unique<Canvas>(MODE5_WIDTH, ROWS, MODE5_ASPECT, WHITE);
  Canvas& c = *canvas;
  c.rect(0, 0, MODE5_WIDTH - 1, ROWS - 1, checker(DARK, WHITE));
  title_word(c);
  how_to_play(c);
  portrait(c);
  draw_mouse(c, 4, 131, 183, 196, true, "");
  plate(c, 208, 180, 311, 194);
  text(c, 212, 184, "cgapiano 1.0", solid(WHITE));
  return canvas;
}

}  // namespace cgapiano::pictures
