// Where the page's own controls click, so that each is the click the piano expects: the same
// press at the same place as a hand on the mouse would make, through the same press queue.
#pragma once

#include <vector>

#include "host/input/press_queue.h"

namespace cgapiano::web {

// A place on the screen to click. The values are the page's (piano.js names them alike).
enum class Place {
  Tunes = 0,    // the piano's tune menu drawing
  Quit = 1,     // the piano's Quit box
  Aside = 2,    // on no key and in neither area, so a click there only stops a tune
  More = 3,     // the menu's More button
  Less = 4,     // the menu's Less button
  Here = 5,     // wherever the pointer is
  Cell0 = 100,  // the menu's cells 0..19 are Cell0 + i
};

struct Point {
  int x = 0, y = 0;  // pixels of the 320 x 200 screen
};

// The middle of a place, in pixels; false for Here and for a value that names no place.
bool place_point(int place, Point& at);

// The page's choice in the menu moved by one step (dx, dy each -1, 0 or 1) from the area the
// pointer is in: cells four to a row, and More and Less as a sixth row under them, each half
// under two columns. The result is the middle of the area it moves to; from (x, y) outside the
// menu's areas it is the first cell.
Point menu_step(Point from, int dx, int dy);

// The inputs of a click of the left button at `at`, or where the pointer is without one: the
// pointer moved there (in driver units), the press, the release.
std::vector<HostInput> click_inputs(const Point* at);

}  // namespace cgapiano::web
