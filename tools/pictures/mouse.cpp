#include "tools/pictures/mouse.h"

#include "tools/pictures/text.h"

namespace cgapiano::pictures {

namespace {

// The drawing is laid out facing right on a frame of 157 x 68 square units.
constexpr double FRAME_W = 157;
constexpr double FRAME_H = 68.4;

void body_path(cairo_t* cr) {
  cairo_move_to(cr, 108, 30);
  cairo_curve_to(cr, 100, 12, 66, 6, 42, 10);
  cairo_curve_to(cr, 16, 15, 4, 36, 15, 52);
  cairo_curve_to(cr, 26, 64, 76, 66, 104, 58);
  cairo_close_path(cr);
}

void head_path(cairo_t* cr) {
  cairo_move_to(cr, 154, 47);
  cairo_curve_to(cr, 147, 34, 131, 22, 117, 22);
  cairo_curve_to(cr, 101, 22, 92, 34, 93, 45);
  cairo_curve_to(cr, 95, 57, 114, 60, 130, 57);
  cairo_curve_to(cr, 140, 55, 148, 52, 154, 49);
  cairo_close_path(cr);
}

void tail_path(cairo_t* cr) {
  cairo_move_to(cr, 20, 48);
  cairo_curve_to(cr, 6, 52, 1, 62, 12, 65);
  cairo_curve_to(cr, 26, 68, 44, 63, 60, 66);
}

// Paints one part over what is already there, with its own black outline, back to front.
void part(Canvas& c, const Mask& m, const Ink& ink) {
  c.paint(m, ink);
  c.paint(outline(m, false), solid(BLACK));
}

}  // namespace

void draw_mouse(Canvas& c, int x1, int y1, int x2, int y2, bool facing_right,
                std::string_view word) {
  cairo_t* cr = c.cr();
  cairo_save(cr);
  const double w = x2 - x1 + 1;
  const double h = c.units(y2 - y1 + 1);
  cairo_translate(cr, facing_right ? x1 : x2 + 1, c.units(y1));
  cairo_scale(cr, (facing_right ? 1 : -1) * w / FRAME_W, h / FRAME_H);

  tail_path(cr);
  part(c, c.stroke_mask(3.6), solid(LIGHT));

  // Hind foot and fore paw peep out under the belly.
  c.ellipse(40, 63, 11, 4.2);
  part(c, c.fill_mask(), solid(LIGHT));
  c.ellipse(112, 61.5, 7, 4);
  part(c, c.fill_mask(), solid(LIGHT));
  for (double x : {33.0, 38.0, 43.0}) {
    cairo_move_to(cr, x, 65.5);
    cairo_line_to(cr, x + 1, 67);
  }
  c.stroke(solid(BLACK), 0.8);

  body_path(cr);
  const Mask body = c.fill_mask();
  part(c, body, solid(WHITE));
  // Shade the underside so the body looks round.
  c.paint(subtract(body, shift(body, 0, -3)), checker(WHITE, LIGHT));
  c.paint(subtract(body, shift(body, 0, -1)), solid(LIGHT));

  // The head overlaps the body; where it does, its edge is a soft grey fold.
  head_path(cr);
  const Mask head = c.fill_mask();
  c.paint(head, solid(WHITE));
  const Mask rim = outline(head, false);
  c.paint(subtract(rim, body), solid(BLACK));
  c.paint(subtract(rim, subtract(rim, body)), solid(LIGHT));
  c.paint(subtract(subtract(head, shift(head, 0, -2)), body), checker(WHITE, LIGHT));

  c.ellipse(107, 17, 11, 12.5);
  const Mask ear = c.fill_mask();
  part(c, ear, solid(WHITE));
  c.ellipse(108, 18, 6.5, 8);
  c.fill(solid(LIGHT));

  c.ellipse(132, 36, 3.4, 4);
  c.fill(solid(BLACK));
  // A glint at the eye's upper front.
  double gx = 133.4, gy = 34;
  cairo_user_to_device(cr, &gx, &gy);
  c.put(static_cast<int>(gx), static_cast<int>(gy), WHITE);

  c.ellipse(152, 48, 2.6, 2.6);
  c.fill(solid(BLACK));
  cairo_move_to(cr, 143, 45);
  cairo_line_to(cr, 155, 37);
  cairo_move_to(cr, 144, 49);
  cairo_line_to(cr, 156, 54);
  cairo_move_to(cr, 141, 51);
  cairo_line_to(cr, 150, 60);
  c.stroke(solid(LIGHT), 0.9);
  cairo_restore(cr);

  if (!word.empty()) {
    const int scale = 2;
    const int tx = facing_right ? x1 + static_cast<int>(w * 0.36) : x2 - static_cast<int>(w * 0.36);
    const int ty = y1 + static_cast<int>((y2 - y1) * 0.5);
    text(c, tx - text_width(word, scale) / 2, ty - GLYPH_SIZE * scale / 2, word, solid(BLACK),
         scale);
  }
}

}  // namespace cgapiano::pictures
