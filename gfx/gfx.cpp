#include "gfx/gfx.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "data/program_state.h"
#include "pc/bios.h"
#include "pc/cga.h"
#include "pc/dos.h"

namespace cgapiano {

namespace {

struct Screen {
  int width = 0, height = 0, bits = 0;  // bits per pixel; 0 in text mode
};

std::int16_t& draw_colour = program_state.draw_colour;

Screen screen() {
  switch (pc::bios_get_video_mode()) {
    case 5:
      return {320, 200, 2};
    case 6:
      return {640, 200, 1};
    default:
      return {};
  }
}

bool on_screen(const Screen& s, int x, int y) {
  return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// The program addresses video memory itself, as it would on the real card; the machine's own
// pixel code (the BIOS's, in pc/video.cpp) is another program's and is deliberately not shared.
std::uint8_t* pixel_byte(const Screen& s, int x, int y) {
  return pc::cga_memory() + (y & 1 ? pc::CGA_ODD_BANK : 0) +
         static_cast<std::size_t>(y / 2) * pc::CGA_BYTES_PER_ROW +
         static_cast<std::size_t>(x * s.bits / 8);
}

int get_pixel(const Screen& s, int x, int y) {
  const int per_byte = 8 / s.bits, mask = (1 << s.bits) - 1;
  const int shift = (per_byte - 1 - x % per_byte) * s.bits;
  return (*pixel_byte(s, x, y) >> shift) & mask;
}

void set_pixel(const Screen& s, int x, int y, int value) {
  const int per_byte = 8 / s.bits, mask = (1 << s.bits) - 1;
  const int shift = (per_byte - 1 - x % per_byte) * s.bits;
  std::uint8_t& b = *pixel_byte(s, x, y);
  b = static_cast<std::uint8_t>((b & ~(mask << shift)) | ((value & mask) << shift));
}

int highest_colour(const Screen& s) {
  return s.bits ? (1 << s.bits) - 1 : 15;
}

}  // namespace

std::int16_t gfx_set_video_mode(std::int16_t mode) {
  if (mode != 3 && mode != 5 && mode != 6) return 0;
  pc::bios_set_video_mode(static_cast<std::uint8_t>(mode));
  draw_colour = static_cast<std::int16_t>(highest_colour(screen()));
  return 1;
}

void gfx_set_draw_colour(std::int16_t colour) {
  const int top = highest_colour(screen());
  draw_colour = static_cast<std::int16_t>(std::clamp<int>(colour, 0, top));
}

void gfx_draw_box(std::int16_t control, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                  std::int16_t y2) {
  const Screen s = screen();
  if (!s.bits || (control != BOX_FILL && control != BOX_BORDER)) return;
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  for (int y = std::max(top, 0); y <= std::min(bottom, s.height - 1); ++y) {
    for (int x = std::max(left, 0); x <= std::min(right, s.width - 1); ++x) {
      const bool edge = x == left || x == right || y == top || y == bottom;
      if (control == BOX_FILL || edge) set_pixel(s, x, y, draw_colour);
    }
  }
}

void gfx_move_text_cursor(std::int16_t row, std::int16_t column) {
  const int columns = pc::bios_get_video_mode() == 5 ? 40 : 80;
  const int r = std::clamp<int>(row, 1, 25), c = std::clamp<int>(column, 1, columns);
  pc::bios_set_cursor(static_cast<std::uint8_t>(r - 1), static_cast<std::uint8_t>(c - 1));
}

void gfx_grab_image(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                    std::uint8_t* buffer) {
  const Screen s = screen();
  if (!s.bits || !on_screen(s, x1, y1) || !on_screen(s, x2, y2)) return;
  const int left = std::min(x1, x2), top = std::min(y1, y2);
  const int w = std::abs(x2 - x1) + 1, h = std::abs(y2 - y1) + 1;
  const int width_bits = w * s.bits, row_bytes = (width_bits + 7) / 8;
  buffer[0] = static_cast<std::uint8_t>(width_bits & 0xFF);
  buffer[1] = static_cast<std::uint8_t>(width_bits >> 8);
  buffer[2] = static_cast<std::uint8_t>(h & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(h >> 8);
  std::uint8_t* out = buffer + 4;
  for (int y = 0; y < h; ++y, out += row_bytes) {
    std::fill(out, out + row_bytes, 0);
    for (int x = 0; x < w; ++x) {
      const int bit = x * s.bits;
      out[bit / 8] |=
          static_cast<std::uint8_t>(get_pixel(s, left + x, top + y) << (8 - s.bits - bit % 8));
    }
  }
}

void gfx_put_image(std::int16_t x, std::int16_t y, const std::uint8_t* buffer,
                   std::int16_t action) {
  const Screen s = screen();
  if (!s.bits || (action != PUT_COPY && action != PUT_INVERT)) return;
  const int width_bits = buffer[0] | (buffer[1] << 8), h = buffer[2] | (buffer[3] << 8);
  if (width_bits < 1 || width_bits > 16384 || h < 1) return;
  const int w = (width_bits + s.bits - 1) / s.bits, row_bytes = (width_bits + 7) / 8;
  if (!on_screen(s, x, y) || !on_screen(s, x + w - 1, y + h - 1)) return;
  const int mask = (1 << s.bits) - 1;
  const std::uint8_t* in = buffer + 4;
  for (int r = 0; r < h; ++r, in += row_bytes) {
    for (int c = 0; c < w; ++c) {
      const int bit = c * s.bits;
      int v = (in[bit / 8] >> (8 - s.bits - bit % 8)) & mask;
      if (action == PUT_INVERT) v = ~v & mask;
      set_pixel(s, x + c, y + r, v);
    }
  }
}

void console_printf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0)
    pc::dos_write_stdout(std::string_view(text, std::min<std::size_t>(n, sizeof text - 1)));
}

}  // namespace cgapiano
