// The four full-screen pictures, run-length coded. The data is generated at build time from the
// drawing code in tools/, so the lengths always match it.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr int PICTURE_COUNT = 4;
enum class PictureIndex { Title = 0, Keyboard = 1, Menu = 2, Exit = 3 };

extern const std::uint8_t TitlePicture[];
extern const std::uint8_t KeyboardPicture[];
extern const std::uint8_t MenuPicture[];
extern const std::uint8_t ExitPicture[];
// Coded lengths in bytes, in the order title, keyboard, menu, exit.
extern const std::uint16_t PICTURE_LENGTHS[PICTURE_COUNT];
inline std::uint16_t picture_length(PictureIndex which) {
  return PICTURE_LENGTHS[static_cast<int>(which)];
}

}  // namespace cgapiano
