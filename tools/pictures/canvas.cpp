#include "tools/pictures/canvas.h"

#include <algorithm>

namespace cgapiano::pictures {

Ink solid(int shade) {
  return [shade](int, int) { return shade; };
}

Ink checker(int even, int odd) {
  return [even, odd](int x, int y) { return ((x + y) & 1) ? odd : even; };
}

Ink dither(int light, int dark, int level) {
  static constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return [light, dark, level](int x, int y) { return BAYER[y & 3][x & 3] < level ? dark : light; };
}

namespace {

bool touches(const Mask& m, int x, int y, bool corners, bool want) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if ((dx == 0 && dy == 0) || (!corners && dx != 0 && dy != 0)) continue;
      if (m.at(x + dx, y + dy) == want) return true;
    }
  }
  return false;
}

}  // namespace

Mask outline(const Mask& m, bool corners) {
  Mask out(m.width, m.height);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (!m.at(x, y) && touches(m, x, y, corners, true)) out.set(x, y);
  return out;
}

Mask edge(const Mask& m, bool corners) {
  Mask out(m.width, m.height);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.at(x, y) && touches(m, x, y, corners, false)) out.set(x, y);
  return out;
}

Mask unite(const Mask& a, const Mask& b) {
  Mask out = a;
  for (std::size_t i = 0; i < out.bits.size(); ++i) out.bits[i] = a.bits[i] || b.bits[i];
  return out;
}

Mask subtract(const Mask& a, const Mask& b) {
  Mask out = a;
  for (std::size_t i = 0; i < out.bits.size(); ++i) out.bits[i] = a.bits[i] && !b.bits[i];
  return out;
}

Mask shift(const Mask& m, int dx, int dy) {
  Mask out(m.width, m.height);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.at(x, y)) out.set(x + dx, y + dy);
  return out;
}

Canvas::Canvas(int width, int height, double aspect, int background)
    : width_(width),
      height_(height),
      aspect_(aspect),
      clip_x1_(0),
      clip_y1_(0),
      clip_x2_(width - 1),
      clip_y2_(height - 1),
      pixels_(static_cast<std::size_t>(width * height), static_cast<std::uint8_t>(background)),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height)),
      cr_(cairo_create(surface_)) {
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_scale(cr_, 1.0, 1.0 / aspect);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void Canvas::put(int x, int y, int shade) {
  if (x < clip_x1_ || x > clip_x2_ || y < clip_y1_ || y > clip_y2_) return;
  if (window_ && !window_->at(x, y)) return;
  pixels_[y * width_ + x] = static_cast<std::uint8_t>(shade);
}

void Canvas::rect(int x1, int y1, int x2, int y2, const Ink& ink) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) put(x, y, ink);
}

void Canvas::clip(int x1, int y1, int x2, int y2) {
  clip_x1_ = std::max(x1, 0);
  clip_y1_ = std::max(y1, 0);
  clip_x2_ = std::min(x2, width_ - 1);
  clip_y2_ = std::min(y2, height_ - 1);
}

void Canvas::ellipse(double cx, double cy, double rx, double ry) {
  cairo_save(cr_);
  cairo_translate(cr_, cx, cy);
  cairo_scale(cr_, rx, ry);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, 0, 0, 1, 0, 6.283185307179586);
  cairo_close_path(cr_);
  cairo_restore(cr_);
}

Mask Canvas::take_mask(bool stroke, double width) {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  if (stroke) {
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
  } else {
    cairo_fill(cr_);
  }
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  Mask m(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) m.set(x, y, data[y * stride + x] >= 128);
  return m;
}

Mask Canvas::fill_mask() {
  return take_mask(false, 0);
}
Mask Canvas::stroke_mask(double width) {
  return take_mask(true, width);
}

void Canvas::paint(const Mask& m, const Ink& ink) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (m.at(x, y)) put(x, y, ink);
}

}  // namespace cgapiano::pictures
