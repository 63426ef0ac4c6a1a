// BIOS services: equipment list (int 11h) and video (int 10h).
#pragma once

#include <cstdint>

namespace cgapiano::pc {

std::uint16_t bios_equipment_list();

// int 10h AH=00h: set the mode and clear video memory. Modes 3, 5 and 6 exist; others are ignored.
void bios_set_video_mode(std::uint8_t mode);
// int 10h AH=0Fh.
std::uint8_t bios_get_video_mode();
// int 10h AH=02h: text cursor, 0-based row and column.
void bios_set_cursor(std::uint8_t row, std::uint8_t column);
void bios_get_cursor(std::uint8_t& row, std::uint8_t& column);
// int 10h AH=0Eh: teletype output at the text cursor; `colour` is the foreground in graphics
// modes. Handles CR, LF, BS and BEL, wraps at the right edge and scrolls at the bottom.
void bios_teletype(std::uint8_t ch, std::uint8_t colour);

}  // namespace cgapiano::pc
