// The piano screen. Its keys, frame and boxes are laid out pixel for pixel against the key tables,
// because the program paints markers onto them and restores them with plain images.
#include "data/keys.h"
#include "tools/pictures/drawings.h"
#include "tools/pictures/mouse.h"
#include "tools/pictures/text.h"

namespace cgapiano::pictures {

namespace {

constexpr int KEYS_TOP = 60;
constexpr int KEYS_BOTTOM = 140;
constexpr int BLACK_KEY_BOTTOM = 105;

// Emblem frame: 96 x 70.8 square units, one per octave above the keys.
void leaf(Canvas& c) {
  cairo_t* cr = c.cr();
  cairo_move_to(cr, 9, 53);
  cairo_line_to(cr, 2, 60);
  c.stroke(solid(BLACK), 2.4);
  cairo_move_to(cr, 9, 53);
  cairo_curve_to(cr, 24, 36, 64, 31, 93, 41);
  cairo_curve_to(cr, 72, 60, 34, 69, 9, 53);
  const Mask blade = c.fill_mask();
  c.paint(blade, solid(LIGHT));
  c.paint(outline(blade, false), solid(BLACK));

  cairo_move_to(cr, 11, 53);
  cairo_curve_to(cr, 38, 51, 64, 47, 90, 42);
  // Side veins run from the midrib towards the tip.
  for (int i = 0; i < 5; ++i) {
    const double x = 22 + i * 13;
    const double y = 51.5 - i * 1.9;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 9, y - 7 + i * 0.6);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 9, y + 6.5 - i * 0.8);
  }
  c.paint(subtract(c.stroke_mask(1.0), outline(blade, false)), solid(DARK));
}

void owl(Canvas& c) {
  cairo_t* cr = c.cr();
  // Head, body and ear tufts as one shape.
  c.ellipse(48, 34, 15, 15.5);
  Mask shape = c.fill_mask();
  c.ellipse(48, 19, 14, 11.5);
  shape = unite(shape, c.fill_mask());
  for (int side = -1; side <= 1; side += 2) {
    cairo_move_to(cr, 48 + side * 13, 17);
    cairo_line_to(cr, 48 + side * 14, 4);
    cairo_line_to(cr, 48 + side * 4, 10);
    cairo_close_path(cr);
    shape = unite(shape, c.fill_mask());
  }
  c.paint(shape, solid(LIGHT));
  c.paint(outline(shape, false), solid(BLACK));

  c.ellipse(48, 38, 9.5, 11);
  const Mask breast = c.fill_mask();
  c.paint(breast, solid(WHITE));
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 3 - (row == 2); ++i) {
      const double x = 42 + i * 6 + (row % 2) * 3 + (row == 2 ? 0 : 0);
      const double y = 33 + row * 6;
      cairo_move_to(cr, x - 2, y);
      cairo_line_to(cr, x, y + 2);
      cairo_line_to(cr, x + 2, y);
    }
  }
  c.stroke(solid(DARK), 0.8);

  // Folded wings down each side.
  for (int side = -1; side <= 1; side += 2) {
    cairo_move_to(cr, 48 + side * 9, 25);
    cairo_curve_to(cr, 48 + side * 17, 28, 48 + side * 17, 44, 48 + side * 8, 50);
    cairo_curve_to(cr, 48 + side * 9, 42, 48 + side * 8, 32, 48 + side * 9, 25);
    const Mask wing = c.fill_mask();
    c.paint(wing, dither(LIGHT, DARK, 3));
    c.paint(subtract(outline(wing, false), outline(shape, false)), solid(BLACK));
    cairo_move_to(cr, 48 + side * 12, 34);
    cairo_line_to(cr, 48 + side * 13, 39);
    cairo_move_to(cr, 48 + side * 11, 40);
    cairo_line_to(cr, 48 + side * 11, 45);
    c.stroke(solid(DARK), 0.8);
  }

  // The facial disc, two rings round the eyes.
  c.ellipse(42.5, 19, 6.5, 6.5);
  c.ellipse(53.5, 19, 6.5, 6.5);
  const Mask disc = c.fill_mask();
  c.paint(disc, solid(WHITE));
  c.paint(outline(disc, false), solid(DARK));
  for (double x : {42.5, 53.5}) {
    c.ellipse(x, 19, 3.8, 3.8);
    const Mask iris = c.fill_mask();
    c.paint(iris, solid(LIGHT));
    c.paint(outline(iris, false), solid(BLACK));
    c.ellipse(x, 19, 2.2, 2.2);
    c.fill(solid(BLACK));
  }
  cairo_move_to(cr, 45.5, 23);
  cairo_line_to(cr, 50.5, 23);
  cairo_line_to(cr, 48, 29);
  cairo_close_path(cr);
  c.fill(solid(BLACK));

  // Talons gripping the leaf.
  for (double x : {42.0, 54.0}) {
    cairo_move_to(cr, x - 2.5, 49);
    cairo_line_to(cr, x - 3, 52.5);
    cairo_move_to(cr, x + 0.5, 49);
    cairo_line_to(cr, x + 0.5, 53);
    cairo_move_to(cr, x + 3, 49);
    cairo_line_to(cr, x + 3.5, 52.5);
  }
  c.stroke(solid(BLACK), 0.9);
}

void emblem(Canvas& c, int x1, int x2) {
  c.clip(x1, 1, x2, KEYS_TOP - 1);
  cairo_t* cr = c.cr();
  cairo_save(cr);
  cairo_translate(cr, x1, c.units(1));
  cairo_scale(cr, (x2 - x1 + 1) / 96.0, 1.0);
  leaf(c);
  owl(c);
  cairo_restore(cr);
  c.unclip();
}

void keys(Canvas& c) {
  c.rect(1, KEYS_TOP, 317, KEYS_TOP, solid(BLACK));
  c.rect(1, KEYS_BOTTOM, 317, KEYS_BOTTOM, solid(BLACK));
  c.rect(318, KEYS_TOP, 318, KEYS_BOTTOM, solid(DARK));
  c.rect(1, KEYS_TOP + 1, 2, KEYS_BOTTOM - 1, solid(BLACK));
  c.rect(317, KEYS_TOP + 1, 317, KEYS_BOTTOM - 1, solid(BLACK));
  c.rect(3, KEYS_TOP + 1, 316, KEYS_BOTTOM - 1, solid(WHITE));
  // Each white key's table entry starts on the second column of the line to its left.
  for (int k = 1; k < WHITE_KEY_COUNT; ++k) {
    const int x = WhiteKeyTable[k].x1;
    c.rect(x - 1, KEYS_TOP + 1, x, KEYS_BOTTOM - 1, solid(BLACK));
  }
  for (const KeyRecord& key : BlackKeyTable) {
    c.rect(key.x1, KEYS_TOP + 1, key.x2, BLACK_KEY_BOTTOM, solid(LIGHT));
  }
}

void quit_box(Canvas& c) {
  c.rect(ExitArea.x1, ExitArea.y1, ExitArea.x2, ExitArea.y1, solid(LIGHT));
  c.rect(ExitArea.x1, ExitArea.y1, ExitArea.x1, ExitArea.y2, solid(LIGHT));
  c.rect(ExitArea.x1 + 1, ExitArea.y1 + 1, ExitArea.x2 - 1, ExitArea.y2 - 1, solid(BLACK));
  const int x = (ExitArea.x1 + 1 + ExitArea.x2 - text_width("Quit")) / 2;
  const int y = (ExitArea.y1 + ExitArea.y2 - GLYPH_SIZE) / 2 + 2;
  // Drawn twice a pixel apart for a bolder word.
  const Mask word = unite(text_mask(c, x, y, "Quit"), shift(text_mask(c, x, y, "Quit"), 1, 0));
  c.paint(word, solid(WHITE));
}

}  // namespace

std::unique_ptr<Canvas> draw_keyboard() {
  auto canvas = std::make_unique<Canvas>(MODE5_WIDTH, ROWS, MODE5_ASPECT, LIGHT);
  Canvas& c = *canvas;
  c.rect(1, 1, MODE5_WIDTH - 2, ROWS - 2, checker(BLACK, DARK));
  emblem(c, 1, 96);
  emblem(c, 113, 209);
  emblem(c, 223, 317);
  keys(c);
  c.clip(TunesArea.x1 + 2, TunesArea.y1, TunesArea.x2 - 1, TunesArea.y2 - 2);
  draw_mouse(c, TunesArea.x1 + 2, TunesArea.y1, TunesArea.x2 - 1, TunesArea.y2 - 2, true, "Songs");
  c.unclip();
  quit_box(c);
  return canvas;
}

}  // namespace cgapiano::pictures
