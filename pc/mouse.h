// The mouse driver behind interrupt 33h.
#pragma once

#include <cstdint>

namespace cgapiano::pc {

struct MouseRegs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  const std::uint16_t* es_dx = nullptr;  // function 9: the 32 mask words
};

// Functions 0 (reset), 1 (show), 2 (hide), 3 (buttons and position), 4 (set position),
// 9 (graphics pointer) and 15 (mickey ratio). Other functions leave the registers as they are.
void int33(MouseRegs& regs);

}  // namespace cgapiano::pc
