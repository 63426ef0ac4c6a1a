#include "tools/pictures/text.h"

#include <vector>

#include "pc/font.h"

namespace cgapiano::pictures {

namespace {

using Bitmap = std::vector<std::vector<bool>>;

Bitmap scale2x(const Bitmap& in) {
  const int h = static_cast<int>(in.size());
  const int w = static_cast<int>(in[0].size());
  auto at = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    return static_cast<bool>(in[y][x]);
  };
  Bitmap out(h * 2, std::vector<bool>(w * 2));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y),
                 d = at(x, y + 1);
      out[y * 2][x * 2] = (c == a && c != d && a != b) ? a : p;
      out[y * 2][x * 2 + 1] = (a == b && a != c && b != d) ? b : p;
      out[y * 2 + 1][x * 2] = (d == c && d != b && c != a) ? c : p;
      out[y * 2 + 1][x * 2 + 1] = (b == d && b != a && d != c) ? d : p;
    }
  }
  return out;
}

}  // namespace

Mask text_mask(const Canvas& canvas, int x, int y, std::string_view s, int scale) {
  // One pixel of margin all round, so smoothing sees letters' outer edges.
  const int w = text_width(s) + 2;
  Bitmap bits(GLYPH_SIZE + 2, std::vector<bool>(w));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::uint8_t* glyph = pc::font_glyph(static_cast<std::uint8_t>(s[i]));
    for (int row = 0; row < GLYPH_SIZE; ++row)
      for (int col = 0; col < GLYPH_SIZE; ++col)
        bits[row + 1][i * GLYPH_SIZE + col + 1] = (glyph[row] >> (7 - col)) & 1;
  }
  int step = 1;
  if (scale == 2 || scale == 4) {
    for (; step < scale; step *= 2) bits = scale2x(bits);
  }
  const int blow = scale / step;
  Mask m(canvas.width(), canvas.height());
  for (int row = 0; row < static_cast<int>(bits.size()); ++row)
    for (int col = 0; col < static_cast<int>(bits[row].size()); ++col)
      if (bits[row][col])
        for (int dy = 0; dy < blow; ++dy)
          for (int dx = 0; dx < blow; ++dx)
            m.set(x + (col - step) * blow + dx, y + (row - step) * blow + dy);
  return m;
}

void text(Canvas& canvas, int x, int y, std::string_view s, const Ink& ink, int scale) {
  canvas.paint(text_mask(canvas, x, y, s, scale), ink);
}

}  // namespace cgapiano::pictures
