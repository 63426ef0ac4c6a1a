// The run-length code the pictures are stored in: a byte C0h..FFh is a run whose count is its low
// six bits, followed by the value; any other byte stands for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/cga.h"

namespace cgapiano::pictures {

inline constexpr std::uint8_t RUN_FLAG = 0xC0;
inline constexpr std::size_t MAX_RUN = 0x3F;
inline constexpr std::size_t ROW_BYTES = pc::CGA_BYTES_PER_ROW;

// Runs stop at the end of every row, so the decoder could restart on any row.
inline std::vector<std::uint8_t> encode_rle(std::span<const std::uint8_t> data,
                                            std::size_t row_bytes = ROW_BYTES) {
  std::vector<std::uint8_t> code;
  for (std::size_t row = 0; row < data.size(); row += row_bytes) {
    const std::size_t end = row + row_bytes < data.size() ? row + row_bytes : data.size();
    std::size_t i = row;
    while (i < end) {
      const std::uint8_t value = data[i];
      std::size_t run = 1;
      while (i + run < end && run < MAX_RUN && data[i + run] == value) ++run;
      if (run > 1 || value >= RUN_FLAG) {
        code.push_back(static_cast<std::uint8_t>(RUN_FLAG | run));
      }
      code.push_back(value);
      i += run;
    }
  }
  return code;
}

}  // namespace cgapiano::pictures
