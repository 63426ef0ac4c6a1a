// Input that a host delivers to the stand-in PC, from Host::service or Host::idle.
#pragma once

#include <cstdint>

namespace cgapiano::pc {

// Absolute pointer position in driver units, clamped to x 0..639, y 0..199.
void input_mouse_position(int x_units, int y);
// Relative motion in mickeys; the driver scales it by its mickey-to-pixel ratio.
void input_mickeys(int dx, int dy);

inline constexpr std::uint16_t BUTTON_LEFT = 1;
inline constexpr std::uint16_t BUTTON_RIGHT = 2;
inline constexpr std::uint16_t BUTTON_MIDDLE = 4;
void input_button(std::uint16_t button, bool down);
void input_release_all_buttons();

// One keystroke into the BIOS type-ahead buffer: the character code, or 0 and the scan code for a
// cursor or function key. Returns false when the buffer is full and the key was dropped. A code of
// 03h (Ctrl+C) ends the program at once, as DOS's break handler does.
bool input_key(std::uint8_t ascii, std::uint8_t scan);

// Ctrl+C / Ctrl+Break, and the window closed: the program ends at once with status 0.
void input_break();
void input_power_off();

}  // namespace cgapiano::pc
