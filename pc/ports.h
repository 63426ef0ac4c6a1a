// I/O ports: 42h (timer channel 2 counter), 43h (timer mode), 61h (speaker gate and data).
#pragma once

#include <cstdint>

namespace cgapiano::pc {

void outp(std::uint16_t port, std::uint8_t value);
std::uint8_t inp(std::uint16_t port);

}  // namespace cgapiano::pc
