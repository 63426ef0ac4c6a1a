// The expanded pictures and how a screen is put up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cgapiano {

inline constexpr std::size_t SCREEN_BYTES = 16000;
inline constexpr std::size_t PICTURE_BUFFER_BYTES = 16385;
inline constexpr std::size_t SAVE_UNDER_BYTES = 2048;

// Expands one run-length coded picture. Writing stops at the end of the destination
// (`capacity` bytes) even if the code asks for more. Returns 0.
std::int16_t decode_rle(const std::uint8_t* source, std::uint8_t* destination,
                        std::int16_t coded_length, std::size_t capacity = PICTURE_BUFFER_BYTES);

// Copies the first 16000 bytes of an expanded picture into video memory, row by row into the
// even and odd banks. Returns 0.
std::int16_t show_picture(const std::uint8_t* buffer);

void load_pictures();
void free_pictures();

// 0 = opening sequence, 1 = piano screen, 2 = menu picture and first page, 3 = next page.
void show_screen(std::int16_t which);

// The five buffers, valid between load_pictures and free_pictures.
extern std::uint8_t*& TitleBuffer;
extern std::uint8_t*& KeyboardBuffer;
extern std::uint8_t*& MenuBuffer;
extern std::uint8_t*& ExitBuffer;
extern std::uint8_t*& SaveUnderBuffer;

}  // namespace cgapiano
