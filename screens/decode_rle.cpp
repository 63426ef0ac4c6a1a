#include "screens/picture_store.h"

namespace cgapiano {

std::int16_t decode_rle(const std::uint8_t* source, std::uint8_t* destination,
                        std::int16_t coded_length, std::size_t capacity) {
  // A code of no length has nothing to read, not even one code.
  if (coded_length <= 0) return 0;
  std::int16_t in = 0;
  std::size_t out = 0;
  do {
    std::uint8_t value = source[in++];
    int count = 1;
    if (value >= 0xC0) {
      count = value & 0x3F;
      // A run code at the very end has no value byte to read.
      if (in >= coded_length) break;
      value = source[in++];
    }
    for (; count > 0 && out < capacity; --count) destination[out++] = value;
  } while (in < coded_length && out < capacity);
  return 0;
}

}  // namespace cgapiano
