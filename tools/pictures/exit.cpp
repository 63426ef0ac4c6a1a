// The farewell screen in the two-colour high-resolution mode: a horn gramophone in black ink on
// white, a handwritten goodbye and a few lines of type.
#include <array>
#include <cmath>
#include <string_view>

#include "tools/pictures/drawings.h"
#include "tools/pictures/text.h"

namespace cgapiano::pictures {

namespace {

struct Point {
  double x, y;
};

Point operator+(Point a, Point b) {
  return {a.x + b.x, a.y + b.y};
}
Point operator*(double k, Point a) {
  return {k * a.x, k * a.y};
}

void move(cairo_t* cr, Point p) {
  cairo_move_to(cr, p.x, p.y);
}
void line(cairo_t* cr, Point p) {
  cairo_line_to(cr, p.x, p.y);
}
void curve(cairo_t* cr, Point a, Point b, Point p) {
  cairo_curve_to(cr, a.x, a.y, b.x, b.y, p.x, p.y);
}

// A broad nib held at an angle, so upstrokes come out thin and downstrokes thick.
void nib_stroke(Canvas& c, double width) {
  cairo_t* cr = c.cr();
  cairo_save(cr);
  cairo_rotate(cr, -0.6);
  cairo_scale(cr, 1.0, 0.3);
  const Mask m = c.stroke_mask(width);
  cairo_restore(cr);
  c.paint(m, solid(BLACK));
}

void farewell(Canvas& c) {
  cairo_t* cr = c.cr();
  cairo_save(cr);
  cairo_translate(cr, -14, -26);
  // F: a waved top bar, a stem ending in a hook, a short cross stroke.
  cairo_move_to(cr, 40, 62);
  cairo_curve_to(cr, 58, 46, 96, 58, 134, 46);
  cairo_move_to(cr, 94, 54);
  cairo_curve_to(cr, 88, 72, 82, 92, 66, 104);
  cairo_curve_to(cr, 58, 110, 46, 106, 44, 98);
  cairo_move_to(cr, 72, 80);
  cairo_line_to(cr, 104, 78);
  // a
  cairo_move_to(cr, 130, 84);
  cairo_curve_to(cr, 120, 76, 104, 86, 106, 96);
  cairo_curve_to(cr, 108, 104, 120, 102, 128, 90);
  cairo_move_to(cr, 131, 81);
  cairo_curve_to(cr, 128, 92, 124, 102, 134, 101);
  cairo_curve_to(cr, 140, 100, 144, 92, 147, 84);
  // r
  cairo_curve_to(cr, 149, 90, 148, 96, 148, 102);
  cairo_move_to(cr, 148, 92);
  cairo_curve_to(cr, 152, 82, 160, 80, 164, 85);
  cairo_curve_to(cr, 167, 92, 170, 98, 176, 96);
  // e
  cairo_curve_to(cr, 186, 93, 190, 85, 184, 81);
  cairo_curve_to(cr, 176, 79, 168, 92, 174, 99);
  cairo_curve_to(cr, 180, 104, 192, 98, 198, 84);
  // w
  cairo_curve_to(cr, 196, 94, 198, 103, 206, 101);
  cairo_curve_to(cr, 212, 98, 214, 88, 214, 82);
  cairo_curve_to(cr, 214, 96, 218, 103, 224, 101);
  cairo_curve_to(cr, 231, 97, 233, 88, 230, 81);
  cairo_curve_to(cr, 233, 86, 238, 88, 244, 87);
  // e
  cairo_curve_to(cr, 254, 92, 258, 85, 252, 81);
  cairo_curve_to(cr, 244, 79, 236, 92, 242, 99);
  cairo_curve_to(cr, 248, 104, 258, 98, 266, 88);
  // l, l
  cairo_curve_to(cr, 277, 72, 284, 50, 275, 49);
  cairo_curve_to(cr, 266, 49, 262, 78, 264, 92);
  cairo_curve_to(cr, 266, 102, 274, 102, 282, 92);
  cairo_curve_to(cr, 293, 72, 300, 50, 291, 49);
  cairo_curve_to(cr, 282, 49, 278, 78, 280, 92);
  cairo_curve_to(cr, 282, 102, 290, 102, 298, 94);
  // !
  cairo_move_to(cr, 318, 50);
  cairo_line_to(cr, 308, 88);
  nib_stroke(c, 7.0);
  c.ellipse(305, 100, 3.4, 3.4);
  c.fill(solid(BLACK));
  cairo_restore(cr);
}

// The cabinet is a box seen from the front and a little above, its right side in shade.
constexpr double BOX_L = 262, BOX_R = 410, BOX_TOP = 336, BOX_BOTTOM = 428, DEPTH = 34;

void cabinet(Canvas& c) {
  cairo_t* cr = c.cr();
  const double lift = DEPTH * 0.8;
  // Feet.
  for (double x : {BOX_L + 8, BOX_R - 8, BOX_R + DEPTH - 8}) {
    const double y = x > BOX_R ? BOX_BOTTOM - lift + 2 : BOX_BOTTOM;
    c.ellipse(x, y + 6, 8, 8);
    const Mask foot = c.fill_mask();
    c.paint(foot, solid(BLACK));
  }
  // Top, front and side faces.
  move(cr, {BOX_L, BOX_TOP});
  line(cr, {BOX_L + DEPTH, BOX_TOP - lift});
  line(cr, {BOX_R + DEPTH, BOX_TOP - lift});
  line(cr, {BOX_R, BOX_TOP});
  cairo_close_path(cr);
  const Mask top = c.fill_mask();
  cairo_rectangle(cr, BOX_L, BOX_TOP, BOX_R - BOX_L, BOX_BOTTOM - BOX_TOP);
  const Mask front = c.fill_mask();
  move(cr, {BOX_R, BOX_TOP});
  line(cr, {BOX_R + DEPTH, BOX_TOP - lift});
  line(cr, {BOX_R + DEPTH, BOX_BOTTOM - lift});
  line(cr, {BOX_R, BOX_BOTTOM});
  cairo_close_path(cr);
  const Mask side = c.fill_mask();
  c.paint(top, solid(WHITE));
  c.paint(front, solid(WHITE));
  // Vertical hatching every third column shades the side.
  c.paint(side, [](int x, int) { return x % 3 == 0 ? BLACK : WHITE; });
  const Mask box = unite(unite(top, front), side);
  c.paint(outline(box, true), solid(BLACK));
  c.paint(unite(edge(front, true), edge(side, false)), solid(BLACK));

  // A moulded panel on the front and a rim round the lid.
  cairo_rectangle(cr, BOX_L + 14, BOX_TOP + 14, BOX_R - BOX_L - 28, BOX_BOTTOM - BOX_TOP - 28);
  c.stroke(solid(BLACK), 2.0);
  cairo_rectangle(cr, BOX_L + 20, BOX_TOP + 20, BOX_R - BOX_L - 40, BOX_BOTTOM - BOX_TOP - 40);
  c.stroke(solid(BLACK), 1.0);
  move(cr, {BOX_L, BOX_TOP + 8});
  line(cr, {BOX_R, BOX_TOP + 8});
  c.stroke(solid(BLACK), 1.0);

  // The winding crank on the side.
  move(cr, {BOX_R + DEPTH / 2, BOX_TOP + 24 - lift / 2});
  line(cr, {BOX_R + DEPTH + 22, BOX_TOP + 24 - lift / 2});
  line(cr, {BOX_R + DEPTH + 22, BOX_TOP + 50 - lift / 2});
  c.stroke(solid(BLACK), 3.0);
  c.ellipse(BOX_R + DEPTH + 22, BOX_TOP + 56 - lift / 2, 5, 8);
  c.fill(solid(BLACK));
}

constexpr Point RECORD = {BOX_L + 78, BOX_TOP - 14};

void turntable(Canvas& c) {
  cairo_t* cr = c.cr();
  c.ellipse(RECORD.x, RECORD.y, 66, 11);
  c.fill(solid(BLACK));
  for (double k : {0.82, 0.64}) {
    c.ellipse(RECORD.x, RECORD.y, 66 * k, 11 * k);
    c.stroke(solid(WHITE), 0.6);
  }
  c.ellipse(RECORD.x, RECORD.y, 18, 3.5);
  c.fill(solid(WHITE));
  move(cr, {RECORD.x, RECORD.y});
  line(cr, {RECORD.x, RECORD.y - 8});
  c.stroke(solid(BLACK), 2.0);
}

// The horn is a bell swept along its axis from a narrow throat to a wide mouth.
constexpr Point THROAT = {478, 262};
constexpr Point MOUTH = {548, 112};
constexpr double MOUTH_R = 92;  // across the axis
constexpr double MOUTH_D = 30;  // along it, the opening seen at a slant
constexpr double THROAT_R = 7;

void horn(Canvas& c) {
  cairo_t* cr = c.cr();
  const double len = std::hypot(MOUTH.x - THROAT.x, MOUTH.y - THROAT.y);
  const Point a = {(MOUTH.x - THROAT.x) / len, (MOUTH.y - THROAT.y) / len};
  const Point n = {-a.y, a.x};
  auto rim = [&](double t) {
    return MOUTH + (MOUTH_R * std::cos(t)) * n + (MOUTH_D * std::sin(t)) * a;
  };
  auto side = [&](double s) {
    // A flare: narrow for most of the way, opening fast near the mouth.
    Point p0 = THROAT + (s * THROAT_R) * n;
    Point p3 = MOUTH + (s * MOUTH_R) * n;
    Point c1 = THROAT + (0.55 * len) * a + (s * THROAT_R * 1.6) * n;
    Point c2 = MOUTH + (-0.28 * len) * a + (s * MOUTH_R * 0.42) * n;
    return std::array<Point, 4>{p0, c1, c2, p3};
  };

  // Body of the bell.
  const auto left = side(1), right = side(-1);
  move(cr, left[0]);
  curve(cr, left[1], left[2], left[3]);
  for (int i = 1; i <= 24; ++i) line(cr, rim(3.14159265 * (1 + i / 24.0) + 0));
  line(cr, right[3]);
  curve(cr, right[2], right[1], right[0]);
  cairo_close_path(cr);
  const Mask bell = c.fill_mask();
  c.paint(bell, solid(WHITE));
  c.paint(outline(bell, true), solid(BLACK));

  // Seams of the petals, from the throat to the rim's near edge.
  for (int i = 1; i < 6; ++i) {
    const double t = 3.14159265 * (1 + i / 6.0);
    const double s = std::cos(t);
    const Point p3 = rim(t);
    move(cr, THROAT + (s * THROAT_R * 0.8) * n);
    curve(cr, THROAT + (0.55 * len) * a + (s * THROAT_R * 1.4) * n,
          MOUTH + (-0.28 * len) * a + (s * MOUTH_R * 0.4) * n, p3);
  }
  c.stroke(solid(BLACK), 1.0);
  // Shade the bell's lower side with fine diagonal hatching.
  move(cr, left[0]);
  curve(cr, left[1], left[2], left[3]);
  for (int i = 1; i <= 6; ++i) line(cr, rim(3.14159265 * (2 - i / 36.0)));
  const double t_in = 3.14159265 * (1 + 5 / 6.0);
  curve(cr, MOUTH + (-0.28 * len) * a + (std::cos(t_in) * MOUTH_R * 0.4) * n,
        THROAT + (0.55 * len) * a + (std::cos(t_in) * THROAT_R * 1.4) * n,
        THROAT + (std::cos(t_in) * THROAT_R * 0.8) * n);
  cairo_close_path(cr);
  c.paint(subtract(c.fill_mask(), edge(bell, true)),
          [](int x, int y) { return (x + y * 2) % 6 == 0 ? BLACK : WHITE; });

  // The open mouth: dark inside, a bright rolled lip.
  cairo_new_path(cr);
  for (int i = 0; i <= 48; ++i) line(cr, rim(3.14159265 * i / 24.0));
  cairo_close_path(cr);
  const Mask mouth = c.fill_mask();
  c.paint(mouth, checker(BLACK, WHITE));
  c.paint(edge(mouth, true), solid(BLACK));
  c.paint(outline(mouth, true), solid(BLACK));
  for (int i = 0; i <= 48; ++i)
    line(cr, MOUTH + (0.35 * MOUTH_R * std::cos(3.14159265 * i / 24)) * n +
                 (0.35 * MOUTH_D * std::sin(3.14159265 * i / 24)) * a + (-0.12 * MOUTH_D) * a);
  cairo_close_path(cr);
  c.fill(solid(BLACK));
}

void tone_arm(Canvas& c) {
  cairo_t* cr = c.cr();
  // A tube rising from the back of the lid into the horn's throat, and the arm to the sound box.
  const Point base = {BOX_R + 10, BOX_TOP - 20};
  for (int pass = 0; pass < 2; ++pass) {
    move(cr, {RECORD.x + 34, RECORD.y - 12});
    curve(cr, {RECORD.x + 50, RECORD.y - 22}, {base.x - 20, base.y - 16}, base);
    move(cr, base);
    curve(cr, {base.x + 8, base.y - 30}, {THROAT.x - 14, THROAT.y + 16}, THROAT);
    c.stroke(solid(pass == 0 ? BLACK : WHITE), pass == 0 ? 11.0 : 6.0);
  }
  c.ellipse(base.x, base.y + 4, 9, 6);
  c.fill(solid(BLACK));
  // The sound box on the record.
  c.ellipse(RECORD.x + 30, RECORD.y - 10, 9, 9);
  const Mask box = c.fill_mask();
  c.paint(box, solid(WHITE));
  c.paint(outline(box, true), solid(BLACK));
  c.ellipse(RECORD.x + 30, RECORD.y - 10, 4, 4);
  c.fill(solid(BLACK));
}

}  // namespace

std::unique_ptr<Canvas> draw_exit() {
  auto canvas = std::make_unique<Canvas>(MODE6_WIDTH, ROWS, MODE6_ASPECT, WHITE);
  Canvas& c = *canvas;
  c.rect(0, 0, MODE6_WIDTH - 1, 0, solid(BLACK));
  c.rect(0, ROWS - 1, MODE6_WIDTH - 1, ROWS - 1, solid(BLACK));
  c.rect(0, 0, 1, ROWS - 1, solid(BLACK));
  c.rect(MODE6_WIDTH - 2, 0, MODE6_WIDTH - 1, ROWS - 1, solid(BLACK));

  farewell(c);
  constexpr std::string_view LINES[] = {"Thank you for playing.", "The last note has sounded;",
                                        "come back soon for more."};
  int y = 60;
  for (std::string_view s : LINES) {
    text(c, 32, y, s, solid(BLACK));
    y += 12;
  }

  cabinet(c);
  turntable(c);
  horn(c);
  tone_arm(c);

  constexpr std::string_view SIGN_OFF[] = {"cgapiano 1.0", "Goodbye for now"};
  y = 174;
  for (std::string_view s : SIGN_OFF) {
    text(c, MODE6_WIDTH - 24 - text_width(s), y, s, solid(BLACK));
    y += 11;
  }
  return canvas;
}

}  // namespace cgapiano::pictures
