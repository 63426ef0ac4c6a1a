#include "host/web/page_controls.h"

#include <algorithm>

#include "data/keys.h"
#include "frame/startup.h"
#include "pc/host.h"
#include "screens/tune_menu.h"

namespace cgapiano::web {

namespace {

constexpr int COLUMNS = 4;                         // the menu's cells, four to a row
constexpr int BUTTONS_ROW = MENU_CELLS / COLUMNS;  // More and Less, under the last row of cells

Point middle(int x1, int y1, int x2, int y2) {
  return {(x1 + x2) / 2, (y1 + y2) / 2};
}

Point middle(const MenuSlot& s) {
  return middle(s.x1, s.y1, s.x2, s.y2);
}

Point middle(const Rect& r) {
  return middle(r.x1, r.y1, r.x2, r.y2);
}

// The column of cells over `x`.
int column_at(int x) {
  for (int c = 0; c < COLUMNS; ++c)
    if (x <= MenuSlotTable[c].x2) return c;
  return COLUMNS - 1;
}

}  // namespace

bool place_point(int place, Point& at) {
  switch (place) {
    case static_cast<int>(Place::Tunes):
      at = middle(TunesArea);
      return true;
    case static_cast<int>(Place::Quit):
      at = middle(ExitArea);
      return true;
    case static_cast<int>(Place::Aside):
      at = {START_POINTER_X, START_POINTER_Y};
      return true;
    case static_cast<int>(Place::More):
      at = middle(MenuSlotTable[MENU_MORE]);
      return true;
    case static_cast<int>(Place::Less):
      at = middle(MenuSlotTable[MENU_LESS]);
      return true;
    default:
      break;
  }
  const int cell = place - static_cast<int>(Place::Cell0);
  if (cell < 0 || cell >= MENU_CELLS) return false;
  at = middle(MenuSlotTable[cell]);
  return true;
}

Point menu_step(Point from, int dx, int dy) {
  dx = std::clamp(dx, -1, 1);
  dy = std::clamp(dy, -1, 1);
  const int area =
      hit_test_menu(static_cast<std::int16_t>(from.x), static_cast<std::int16_t>(from.y));
  if (area < 0) return middle(MenuSlotTable[0]);
  int row = area < MENU_CELLS ? area / COLUMNS : BUTTONS_ROW;
  int column = area < MENU_CELLS ? area % COLUMNS : column_at(from.x);
  if (row == BUTTONS_ROW && dy == 0) {
    // Along the buttons: onto the other one, beside the columns they meet at.
    if (dx < 0 && area == MENU_LESS) column = COLUMNS / 2 - 1;
    if (dx > 0 && area == MENU_MORE) column = COLUMNS / 2;
  } else {
    column = std::clamp(column + dx, 0, COLUMNS - 1);
  }
  row = std::clamp(row + dy, 0, BUTTONS_ROW);
  if (row < BUTTONS_ROW) return middle(MenuSlotTable[row * COLUMNS + column]);
  const MenuSlot& buttons = MenuSlotTable[MENU_MORE];
  return {middle(MenuSlotTable[column]).x, (buttons.y1 + buttons.y2) / 2};
}

std::vector<HostInput> click_inputs(const Point* at) {
  std::vector<HostInput> inputs;
  // The driver counts two units a pixel across.
  if (at) inputs.push_back({HostInput::Kind::Position, at->x * 2, at->y});
  inputs.push_back({HostInput::Kind::Button, pc::BUTTON_LEFT, 1});
  inputs.push_back({HostInput::Kind::Button, pc::BUTTON_LEFT, 0});
  return inputs;
}

}  // namespace cgapiano::web
