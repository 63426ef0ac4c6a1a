// The machine's 8x8 character font, used by the BIOS teletype in graphics modes and in text mode.
#pragma once

#include <cstdint>

namespace cgapiano::pc {

// Eight rows from the top; in each row bit 7 is the leftmost pixel. Printable ASCII (20h..7Eh)
// has its own glyphs; every other code shows the fallback glyph.
const std::uint8_t* font_glyph(std::uint8_t ch);

}  // namespace cgapiano::pc
