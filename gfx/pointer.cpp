#include "gfx/pointer.h"

#include "pc/mouse.h"

namespace cgapiano {

// A shade-1 outline on black, open to the background down its left edge.
const std::int16_t PointerScreenTable[POINTER_ROWS][POINTER_COLUMNS] = {
    {3, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0, 0},
    {3, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 3, 0, 0, 0},
    {3, 0, 0, 0, 3, 0, 0, 0}, {3, 0, 0, 0, 3, 0, 0, 0}, {3, 0, 0, 0, 3, 0, 0, 0},
    {3, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3},
};

const std::int16_t PointerCursorTable[POINTER_ROWS][POINTER_COLUMNS] = {
    {0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1}, {1, 1, 0, 1, 1, 0, 0, 1}, {1, 0, 0, 1, 1, 0, 0, 1},
    {1, 0, 0, 1, 1, 0, 0, 1}, {1, 0, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
};

std::uint16_t (&PointerMasks)[2 * POINTER_ROWS] = program_state.pointer_masks;
SavedPointerPosition& SavedPointer = program_state.saved_pointer;

void build_pointer_shape() {
  for (int r = 0; r < POINTER_ROWS; ++r) {
    for (int j = 0; j < POINTER_COLUMNS; ++j) {
      const int shift = 14 - 2 * j;
      PointerMasks[POINTER_ROWS + r] |=
          static_cast<std::uint16_t>(PointerCursorTable[r][j] << shift);
      PointerMasks[r] |= static_cast<std::uint16_t>(PointerScreenTable[r][j] << shift);
    }
  }
}

void pointer_show_at_saved() {
  pc::MouseRegs move;
  move.ax = 4;
  move.cx = static_cast<std::uint16_t>(2 * SavedPointer.x);
  move.dx = static_cast<std::uint16_t>(SavedPointer.y);
  pc::int33(move);
  pointer_show();
}

void pointer_hide() {
  pc::MouseRegs r;
  r.ax = 2;
  pc::int33(r);
}

void pointer_show() {
  pc::MouseRegs r;
  r.ax = 1;
  pc::int33(r);
}

MousePoll poll_mouse() {
  pc::MouseRegs r;
  r.ax = 3;
  pc::int33(r);
  return {r.bx != 0, static_cast<std::int16_t>(r.cx / 2), static_cast<std::int16_t>(r.dx)};
}

void wait_for_buttons_up() {
  while (poll_mouse().pressed) {
  }
}

}  // namespace cgapiano
