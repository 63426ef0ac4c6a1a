// The piano screen's polling loop and the computer-keyboard shortcuts.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr std::int16_t CLICK_NOTE_TICKS = 2;

struct Shortcut {
  char character;  // after upper-casing
  bool white;
  std::int16_t key;  // index into WhiteKeyTable or BlackKeyTable
};
inline constexpr int SHORTCUT_COUNT = 37;
extern const Shortcut ShortcutTable[SHORTCUT_COUNT];

// The shortcut of a typed byte (upper-cased first), or nullptr when it is unmapped.
const Shortcut* find_shortcut(std::uint8_t typed);

struct PointerPlace {
  std::int16_t x, y;
};
// Where a shortcut puts the pointer: inside its key, below the black keys for a white one.
PointerPlace shortcut_pointer_place(const Shortcut& s);

// Runs until a click resolves to ExitArea.
void run_main_loop();

}  // namespace cgapiano
