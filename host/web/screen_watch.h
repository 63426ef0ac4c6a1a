// What the piano's screen shows, for the page to say in words: told from the picture on the
// monitor and from the piano's own tables, as someone looking over the user's shoulder would,
// without changing anything the piano does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "data/program_state.h"
#include "pc/host.h"
#include "screens/tune_menu.h"

namespace cgapiano::web {

enum class Screen {
  Starting,  // nothing drawn yet: the text screen the machine switches on with
  Title,     // the title picture, while the start-up tune plays
  Piano,     // the keyboard, the piano waiting to be played
  Menu,      // the tune menu
  Tune,      // the keyboard while a tune chosen in the menu plays
  Farewell,  // the farewell picture, while the closing tune plays
  Text,      // text mode again, as the program ends
};

// A name as the menu shows it, ended by a zero byte.
using ShownName = std::array<char, TUNE_NAME_BYTES>;

struct ScreenNow {
  Screen screen = Screen::Starting;
  int page = 0;                               // the menu's page, counted from 1 at each opening
  int area = -1;                              // in the menu: the cell, More or Less under the
                                              // pointer (as hit_test_menu gives it)
  ShownName tune{};                           // the tune playing, as the menu showed its name
  std::array<ShownName, MENU_CELLS> names{};  // the menu's cells, as shown
  bool operator==(const ScreenNow&) const = default;
};

class ScreenWatch {
 public:
  ScreenWatch();

  // The picture on the monitor (pointer included) and the pointer's state, at any moment.
  void look(const pc::Frame& frame, const pc::PointerState& pointer);
  // The program read the mouse, a button down or not: true for a press it had not seen down.
  bool polled(bool down);
  // That press, on the screen `frame` shows: on the menu it picks a cell or turns the page.
  void pressed(const pc::Frame& frame, const pc::PointerState& pointer);

  const ScreenNow& now() const { return now_; }

 private:
  enum class Picture { Title, Keyboard, Menu, None };
  Picture recognise(const pc::Frame& frame) const;
  // Pixels of `frame` that differ from the expanded picture, counted where `counted` is set,
  // up to a little past `most`.
  int differing(const pc::Frame& frame, const std::vector<std::uint8_t>& picture,
                const std::vector<std::uint8_t>* counted, int most) const;

  std::vector<std::uint8_t> title_, keyboard_, menu_;
  // The menu picture's pixels that no page fill or highlight touches.
  std::vector<std::uint8_t> menu_fixed_;
  ScreenNow now_;
  bool down_ = false;
  ShownName chosen_{};  // the name in the cell the last press on the menu picked
};

// A tune list entry as the menu shows it: a file's name without its extension; a byte that is
// no printable ASCII shown as '?'. Empty for an index beyond the list.
ShownName shown_name(int tune_index);

}  // namespace cgapiano::web
