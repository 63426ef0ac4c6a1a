#include "screens/tune_menu.h"

#include <cstring>

#include "data/program_state.h"
#include "gfx/gfx.h"
#include "gfx/pointer.h"
#include "screens/picture_store.h"
#include "sound/players.h"
#include "sound/tune_list.h"

namespace cgapiano {

// Cells of 80 x 24 pixels, four to a row; a name starts at the second character of a cell's
// middle text row.
MenuSlot MenuSlotTable[MENU_CELLS + 2] = {
    {0, 0, 79, 23, 2, 2, 0},        {80, 0, 159, 23, 2, 12, 0},
    {160, 0, 239, 23, 2, 22, 0},    {240, 0, 319, 23, 2, 32, 0},
    {0, 24, 79, 47, 5, 2, 0},       {80, 24, 159, 47, 5, 12, 0},
    {160, 24, 239, 47, 5, 22, 0},   {240, 24, 319, 47, 5, 32, 0},
    {0, 48, 79, 71, 8, 2, 0},       {80, 48, 159, 71, 8, 12, 0},
    {160, 48, 239, 71, 8, 22, 0},   {240, 48, 319, 71, 8, 32, 0},
    {0, 72, 79, 95, 11, 2, 0},      {80, 72, 159, 95, 11, 12, 0},
    {160, 72, 239, 95, 11, 22, 0},  {240, 72, 319, 95, 11, 32, 0},
    {0, 96, 79, 119, 14, 2, 0},     {80, 96, 159, 119, 14, 12, 0},
    {160, 96, 239, 119, 14, 22, 0}, {240, 96, 319, 119, 14, 32, 0},
    {0, 120, 159, 199, 0, 0, 0},    // More
    {160, 120, 319, 199, 0, 0, 0},  // Less
};

std::int16_t& NextTuneIndex = program_state.next_tune_index;

namespace {

bool in_slot(const MenuSlot& s, int x, int y) {
  return s.x1 <= x && x <= s.x2 && s.y1 <= y && y <= s.y2;
}

bool is_cell(std::int16_t hit) {
  return hit >= 0 && hit < MENU_CELLS;
}

void restore_cell(std::int16_t cell) {
  const MenuSlot& s = MenuSlotTable[cell];
  gfx_put_image(static_cast<std::int16_t>(s.x1 + 1), static_cast<std::int16_t>(s.y1 + 1),
                SaveUnderBuffer, PUT_COPY);
}

void highlight_cell(std::int16_t cell) {
  const MenuSlot& s = MenuSlotTable[cell];
  const auto x1 = static_cast<std::int16_t>(s.x1 + 1), y1 = static_cast<std::int16_t>(s.y1 + 1);
  gfx_grab_image(x1, y1, static_cast<std::int16_t>(s.x2 - 1), static_cast<std::int16_t>(s.y2 - 1),
                 SaveUnderBuffer);
  gfx_put_image(x1, y1, SaveUnderBuffer, PUT_INVERT);
}

}  // namespace

std::int16_t hit_test_menu(std::int16_t x, std::int16_t y) {
  if (in_slot(MenuSlotTable[MENU_MORE], x, y)) return MENU_MORE;
  if (in_slot(MenuSlotTable[MENU_LESS], x, y)) return MENU_LESS;
  for (std::int16_t i = 0; i < MENU_CELLS; ++i)
    if (in_slot(MenuSlotTable[i], x, y)) return i;
  return -1;
}

void fill_menu_page() {
  gfx_set_draw_colour(0);
  for (MenuSlot& s : MenuSlotTable) {
    if (&s == &MenuSlotTable[MENU_CELLS]) break;
    s.tune_index = NextTuneIndex;
    gfx_draw_box(BOX_FILL, static_cast<std::int16_t>(s.x1 + 1), static_cast<std::int16_t>(s.y1 + 1),
                 static_cast<std::int16_t>(s.x2 - 1), static_cast<std::int16_t>(s.y2 - 1));
    gfx_move_text_cursor(s.text_row, s.text_column);
    char name[TUNE_NAME_BYTES];
    std::memcpy(name, TuneNameTable[NextTuneIndex], sizeof name);
    name[TUNE_NAME_BYTES - 1] = 0;
    // A file is shown without its extension; the table keeps the whole name to open it by.
    if (NextTuneIndex >= BUILT_IN_NAMES) {
      if (char* dot = std::strchr(name, '.')) *dot = 0;
    }
    console_printf("%s", name);
    if (++NextTuneIndex >= TuneCount) NextTuneIndex = 0;
  }
  // The click that opened the menu or turned the page must not count on the new page.
  wait_for_buttons_up();
}

void run_tune_menu() {
  pointer_hide();
  show_screen(2);
  std::int16_t previous = -1;
  for (;;) {
    pointer_show();
    for (;;) {
      const MousePoll poll = poll_mouse();
      const std::int16_t current = hit_test_menu(poll.x, poll.y);
      if (current != previous) {
        pointer_hide();
        if (is_cell(previous)) restore_cell(previous);
        if (is_cell(current)) highlight_cell(current);
        pointer_show();
      }
      previous = current;
      if (!poll.pressed) continue;
      const std::int16_t choice = hit_test_menu(poll.x, poll.y);
      if (choice == -1) continue;
      SavedPointer = {poll.x, poll.y};
      pointer_hide();
      if (choice == MENU_MORE) {
        show_screen(3);
        break;  // shown again where it was, on the new page
      }
      show_screen(1);
      if (is_cell(choice)) play_tune_by_index(MenuSlotTable[choice].tune_index);
      pointer_show_at_saved();
      return;
    }
  }
}

}  // namespace cgapiano
