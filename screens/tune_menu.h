// The screen on which the user picks a tune.
#pragma once

#include <cstdint>

namespace cgapiano {

struct MenuSlot {
  std::int16_t x1, y1, x2, y2;
  std::int16_t text_row;     // 1-based row of the 40 x 25 text grid
  std::int16_t text_column;  // 1-based column
  std::int16_t tune_index;   // written by every page fill
};

inline constexpr int MENU_CELLS = 20;
inline constexpr std::int16_t MENU_MORE = 20;
inline constexpr std::int16_t MENU_LESS = 21;

extern MenuSlot MenuSlotTable[MENU_CELLS + 2];
extern std::int16_t& NextTuneIndex;

// 20 More, 21 Less, 0..19 a name cell, -1 for none.
std::int16_t hit_test_menu(std::int16_t x, std::int16_t y);

// The next 20 names into the cells, then a wait until no button is down.
void fill_menu_page();

void run_tune_menu();

}  // namespace cgapiano
