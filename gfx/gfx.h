// The graphics library's six operations over CGA video memory, and formatted console output.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr std::int16_t BOX_BORDER = 2;
inline constexpr std::int16_t BOX_FILL = 3;
inline constexpr std::int16_t PUT_INVERT = 2;
inline constexpr std::int16_t PUT_COPY = 3;

// Returns 0 when the adapter lacks the mode, else non-zero. Clears the screen and resets the
// drawing colour to the mode's highest index.
std::int16_t gfx_set_video_mode(std::int16_t mode);
// Colour of later boxes, reduced to the mode's highest index.
void gfx_set_draw_colour(std::int16_t colour);
void gfx_draw_box(std::int16_t control, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                  std::int16_t y2);
// 1-based, clamped to the text grid of the mode.
void gfx_move_text_cursor(std::int16_t row, std::int16_t column);
// Stores the inclusive rectangle (corners in either order) as a packed image: width in bits and
// height as little-endian words, then the rows. Nothing is stored if a corner is off the screen.
void gfx_grab_image(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                    std::uint8_t* buffer);
// Draws a packed image with its top-left pixel at (x, y), only if it lies wholly on the screen.
void gfx_put_image(std::int16_t x, std::int16_t y, const std::uint8_t* buffer, std::int16_t action);

// Formatted output to standard output: the console, drawn at the text cursor in graphics modes.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cgapiano
