// CGA video memory at segment B800h: 16 KiB, even rows at offset 0000h, odd rows at 2000h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cgapiano::pc {

inline constexpr std::size_t CGA_MEMORY_BYTES = 0x4000;
inline constexpr std::size_t CGA_ODD_BANK = 0x2000;
inline constexpr int CGA_BYTES_PER_ROW = 80;

// The program writes and reads video memory directly, as on the real machine.
std::uint8_t* cga_memory();

// Shade of pixel (x, y) in mode 5 (0..3) or mode 6 (0..1), read from video memory.
int cga_pixel(int x, int y);

}  // namespace cgapiano::pc
