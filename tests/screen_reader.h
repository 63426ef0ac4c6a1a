// Reading the screen of a snapshot in tests: pixels, and text written in the machine's font.
#pragma once

#include <string>

#include "pc/font.h"

namespace cgapiano::testing {

struct Picture {
  int width = 0, height = 0;
  std::string grey;
  int at(int x, int y) const { return static_cast<unsigned char>(grey[y * width + x]); }
};

inline Picture read_pgm(const std::string& pgm) {
  Picture p;
  std::size_t pos = 3;  // after "P5\n"
  p.width = std::stoi(pgm.substr(pos));
  pos = pgm.find(' ', pos) + 1;
  p.height = std::stoi(pgm.substr(pos));
  pos = pgm.find('\n', pos) + 1;
  pos = pgm.find('\n', pos) + 1;  // after "255\n"
  p.grey = pgm.substr(pos);
  return p;
}

// The character drawn in the 8x8 cell at (x, y) in `ink` on any other ground, or '?'.
inline char read_char(const Picture& p, int x, int y, int ink) {
  for (int c = 0x20; c < 0x7F; ++c) {
    const std::uint8_t* glyph = pc::font_glyph(static_cast<std::uint8_t>(c));
    bool same = true;
    for (int gy = 0; gy < 8 && same; ++gy)
      for (int gx = 0; gx < 8 && same; ++gx)
        same = ((glyph[gy] >> (7 - gx)) & 1) == (p.at(x + gx, y + gy) == ink);
    if (same) return static_cast<char>(c);
  }
  return '?';
}

// Text of `length` cells from 1-based text row and column of the 40-column grid, trailing
// spaces dropped.
inline std::string read_text(const Picture& p, int row, int column, int length, int ink = 255) {
  std::string s;
  for (int i = 0; i < length; ++i) s += read_char(p, 8 * (column - 1 + i), 8 * (row - 1), ink);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The name shown in menu cell i (0..19).
inline std::string menu_cell_text(const Picture& p, int cell, int ink = 255) {
  return read_text(p, 3 * (cell / 4) + 2, 10 * (cell % 4) + 2, 9, ink);
}

}  // namespace cgapiano::testing
