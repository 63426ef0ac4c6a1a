// The mouse pointer: its shape, the shared saved position, and the calls to the mouse driver.
#pragma once

#include <cstdint>

#include "data/program_state.h"

namespace cgapiano {

inline constexpr int POINTER_COLUMNS = 8;

// Per pixel: the value the driver ANDs with the screen, then the value it XORs in.
extern const std::int16_t PointerScreenTable[POINTER_ROWS][POINTER_COLUMNS];
extern const std::int16_t PointerCursorTable[POINTER_ROWS][POINTER_COLUMNS];
// Screen mask rows 0..15, then cursor mask rows 0..15, as mouse function 9 takes them.
extern std::uint16_t (&PointerMasks)[2 * POINTER_ROWS];

extern SavedPointerPosition& SavedPointer;

void build_pointer_shape();
void pointer_show_at_saved();
void pointer_hide();
void pointer_show();  // mouse function 1 alone: shown where the mouse is

struct MousePoll {
  bool pressed;    // any button down
  std::int16_t x;  // pixel column: the driver's horizontal position halved
  std::int16_t y;
};
MousePoll poll_mouse();
void wait_for_buttons_up();

}  // namespace cgapiano
