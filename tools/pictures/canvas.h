// A picture being drawn: one shade a pixel, with Cairo as the rasteriser of curves. Cairo never
// blends here; every shape becomes a hard-edged mask that is then painted with an ink.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace cgapiano::pictures {

inline constexpr int BLACK = 0;
inline constexpr int DARK = 1;
inline constexpr int LIGHT = 2;
inline constexpr int WHITE = 3;

// The shade to give pixel (x, y), so an ink can be flat or a fixed dither.
using Ink = std::function<int(int x, int y)>;

Ink solid(int shade);
// `even` where x + y is even, `odd` elsewhere.
Ink checker(int even, int odd);
// Ordered 4x4 dither: `level` of 16 pixels take `dark`, the rest `light`.
Ink dither(int light, int dark, int level);

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;

  Mask(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>(w * h)) {}
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && bits[y * width + x];
  }
  void set(int x, int y, bool on = true) {
    if (x >= 0 && y >= 0 && x < width && y < height) bits[y * width + x] = on;
  }
};

// Pixels outside `m` that touch it (sideways only unless `corners`).
Mask outline(const Mask& m, bool corners = true);
// Pixels of `m` that touch the outside.
Mask edge(const Mask& m, bool corners = false);
Mask unite(const Mask& a, const Mask& b);
Mask subtract(const Mask& a, const Mask& b);
Mask shift(const Mask& m, int dx, int dy);

class Canvas {
 public:
  // `aspect` is how many times taller a pixel looks than it is wide. Paths are given in square
  // units: x in pixels, y in pixel widths, so a circle in the path is round on the monitor.
  Canvas(int width, int height, double aspect, int background);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  double aspect() const { return aspect_; }
  // Square units of a row position, for placing paths against pixel rows.
  double units(double row) const { return row * aspect_; }

  int at(int x, int y) const { return pixels_[y * width_ + x]; }
  void put(int x, int y, int shade);
  void put(int x, int y, const Ink& ink) { put(x, y, ink(x, y)); }
  void rect(int x1, int y1, int x2, int y2, const Ink& ink);  // pixel corners, inclusive

  // Only pixels inside the clip are painted; it starts as the whole picture.
  void clip(int x1, int y1, int x2, int y2);
  // Further limits painting to the pixels of `window` (kept by the caller); null lifts it.
  void clip(const Mask* window) { window_ = window; }
  void unclip() {
    clip(0, 0, width_ - 1, height_ - 1);
    window_ = nullptr;
  }

  cairo_t* cr() { return cr_; }
  void ellipse(double cx, double cy, double rx, double ry);
  Mask fill_mask();                // takes the current path
  Mask stroke_mask(double width);  // takes the current path
  void paint(const Mask& m, const Ink& ink);
  void fill(const Ink& ink) { paint(fill_mask(), ink); }
  void stroke(const Ink& ink, double width) { paint(stroke_mask(width), ink); }
  Mask blank() const { return Mask(width_, height_); }

  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  Mask take_mask(bool stroke, double width);

  int width_, height_;
  double aspect_;
  int clip_x1_, clip_y1_, clip_x2_, clip_y2_;
  const Mask* window_ = nullptr;
  std::vector<std::uint8_t> pixels_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

}  // namespace cgapiano::pictures
