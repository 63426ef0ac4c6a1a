// Faults the fuzz targets found, held here so they stay fixed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "screens/picture_store.h"

namespace cgapiano {
namespace {

// decode_rle read (and wrote out) one byte of a code whose length is zero or negative.
TEST(FuzzFound, DecodeRleReadsNothingOfACodeWithNoLength) {
  for (const std::int16_t length : {0, -1, -5, -32768}) {
    const std::array<std::uint8_t, 4> code = {0x41, 0xC3, 0x42, 0x43};
    std::array<std::uint8_t, 8> picture{};
    decode_rle(code.data(), picture.data(), length, picture.size());
    EXPECT_EQ(picture, (std::array<std::uint8_t, 8>{})) << length;
  }
}

}  // namespace
}  // namespace cgapiano
