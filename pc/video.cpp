#include <cstring>

#include "pc/bios.h"
#include "pc/cga.h"
#include "pc/font.h"
#include "pc/state.h"

namespace cgapiano::pc {
namespace detail {

namespace {

bool graphics(int mode) {
  return mode == 5 || mode == 6;
}
int text_columns(int mode) {
  return mode == 5 ? 40 : 80;
}
constexpr int TEXT_ROWS = 25;

// The BIOS's pixel code; the piano's graphics keep their own, as a DOS program does.
std::size_t row_offset(int y) {
  return (y & 1 ? CGA_ODD_BANK : 0) + static_cast<std::size_t>(y / 2) * CGA_BYTES_PER_ROW;
}

void put_pixel(int x, int y, int value) {
  Machine& m = machine();
  std::uint8_t& b = m.video[row_offset(y) + static_cast<std::size_t>(m.mode == 5 ? x / 4 : x / 8)];
  if (m.mode == 5) {
    const int shift = 6 - 2 * (x % 4);
    b = static_cast<std::uint8_t>((b & ~(3 << shift)) | ((value & 3) << shift));
  } else {
    const int shift = 7 - x % 8;
    b = static_cast<std::uint8_t>((b & ~(1 << shift)) | ((value & 1) << shift));
  }
}

void draw_glyph(int row, int column, std::uint8_t ch, std::uint8_t colour) {
  const Machine& m = machine();
  const std::uint8_t* glyph = font_glyph(ch);
  if (graphics(m.mode)) {
    for (int gy = 0; gy < 8; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        put_pixel(column * 8 + gx, row * 8 + gy, (glyph[gy] >> (7 - gx)) & 1 ? colour : 0);
  } else {
    const std::size_t at = static_cast<std::size_t>(row * 80 + column) * 2;
    machine().video[at] = ch;
    machine().video[at + 1] = 0x07;
  }
}

void scroll_up() {
  Machine& m = machine();
  if (graphics(m.mode)) {
    // Eight pixel rows a text row: four in each bank.
    for (int bank = 0; bank < 2; ++bank) {
      std::uint8_t* base = m.video.data() + bank * CGA_ODD_BANK;
      std::memmove(base, base + 4 * CGA_BYTES_PER_ROW, 96 * CGA_BYTES_PER_ROW);
      std::memset(base + 96 * CGA_BYTES_PER_ROW, 0, 4 * CGA_BYTES_PER_ROW);
    }
  } else {
    std::memmove(m.video.data(), m.video.data() + 160, 24 * 160);
    for (int i = 24 * 160; i < 25 * 160; i += 2) {
      m.video[static_cast<std::size_t>(i)] = ' ';
      m.video[static_cast<std::size_t>(i) + 1] = 0x07;
    }
  }
}

void line_feed() {
  Machine& m = machine();
  if (m.cursor_row + 1 < TEXT_ROWS)
    ++m.cursor_row;
  else
    scroll_up();
}

}  // namespace

void reset_video(int mode) {
  Machine& m = machine();
  m.mode = mode;
  if (graphics(mode)) {
    m.video.fill(0);
  } else {
    for (std::size_t i = 0; i < m.video.size(); i += 2) {
      m.video[i] = ' ';
      m.video[i + 1] = 0x07;
    }
  }
  m.cursor_row = m.cursor_column = 0;
}

void teletype(std::uint8_t ch, std::uint8_t colour) {
  Machine& m = machine();
  switch (ch) {
    case '\r':
      m.cursor_column = 0;
      return;
    case '\n':
      line_feed();
      return;
    case '\b':
      if (m.cursor_column > 0) --m.cursor_column;
      return;
    case '\a':
      return;
    default:
      break;
  }
  draw_glyph(m.cursor_row, m.cursor_column, ch, colour);
  if (++m.cursor_column >= text_columns(m.mode)) {
    m.cursor_column = 0;
    line_feed();
  }
}

}  // namespace detail

using namespace detail;

std::uint8_t* cga_memory() {
  return machine().video.data();
}

int cga_pixel(int x, int y) {
  const Machine& m = machine();
  const std::uint8_t b =
      m.video[row_offset(y) + static_cast<std::size_t>(m.mode == 5 ? x / 4 : x / 8)];
  return m.mode == 5 ? (b >> (6 - 2 * (x % 4))) & 3 : (b >> (7 - x % 8)) & 1;
}

std::uint16_t bios_equipment_list() {
  enter_service();
  busy();
  return machine().config.equipment;
}

void bios_set_video_mode(std::uint8_t mode) {
  enter_service();
  busy();
  if (mode != 3 && mode != 5 && mode != 6) return;
  reset_video(mode);
  machine().host->video_mode(mode);
}

std::uint8_t bios_get_video_mode() {
  enter_service();
  return static_cast<std::uint8_t>(machine().mode);
}

void bios_set_cursor(std::uint8_t row, std::uint8_t column) {
  enter_service();
  busy();
  Machine& m = machine();
  m.cursor_row = std::min<int>(row, TEXT_ROWS - 1);
  m.cursor_column = std::min<int>(column, text_columns(m.mode) - 1);
}

void bios_get_cursor(std::uint8_t& row, std::uint8_t& column) {
  enter_service();
  row = static_cast<std::uint8_t>(machine().cursor_row);
  column = static_cast<std::uint8_t>(machine().cursor_column);
}

void bios_teletype(std::uint8_t ch, std::uint8_t colour) {
  enter_service();
  busy();
  teletype(ch, colour);
}

}  // namespace cgapiano::pc
