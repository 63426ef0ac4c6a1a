// Everything the program changes as it runs, in one struct: its default is what loading the
// program from disk gives, so a host that runs the program again starts it by one assignment.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr int POINTER_ROWS = 16;
inline constexpr int TUNE_NAME_ENTRIES = 200;
inline constexpr int TUNE_NAME_BYTES = 15;
inline constexpr int BUILT_IN_NAMES = 9;

struct SavedPointerPosition {
  std::int16_t x;  // pixel column 0..319
  std::int16_t y;  // pixel row 0..199
};

struct ProgramState {
  SavedPointerPosition saved_pointer = {0, 0};
  std::uint16_t pointer_masks[2 * POINTER_ROWS] = {};
  std::int16_t draw_colour = 3;
  std::int16_t key_is_white = 1;
  char tune_names[TUNE_NAME_ENTRIES][TUNE_NAME_BYTES] = {};
  std::int16_t tune_count = BUILT_IN_NAMES;
  std::int16_t next_tune_index = 0;
  std::uint8_t* title_buffer = nullptr;
  std::uint8_t* keyboard_buffer = nullptr;
  std::uint8_t* menu_buffer = nullptr;
  std::uint8_t* exit_buffer = nullptr;
  std::uint8_t* save_under_buffer = nullptr;
};

// The layers name its parts by their own names, which refer into it.
extern ProgramState program_state;

}  // namespace cgapiano
