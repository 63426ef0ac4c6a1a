#include "host/web/screen_watch.h"

#include "data/pictures.h"
#include "screens/picture_store.h"
#include "sound/tune_list.h"

namespace cgapiano::web {

namespace {

constexpr int WIDTH = 320, HEIGHT = 200;
constexpr int BYTES_PER_ROW = WIDTH / 4;
// What may lie over a picture the program has put up: the pointer (16 rows of 8 pixels) and one
// key's finger marker (12 x 20); no other picture comes as close to any of the three.
constexpr int OVERLAID_PIXELS = 16 * 8 + 12 * 20;

std::vector<std::uint8_t> expanded(const std::uint8_t* coded, PictureIndex which) {
  std::vector<std::uint8_t> buffer(PICTURE_BUFFER_BYTES);
  decode_rle(coded, buffer.data(), static_cast<std::int16_t>(picture_length(which)), buffer.size());
  return buffer;
}

int shade(const std::vector<std::uint8_t>& picture, int x, int y) {
  const std::uint8_t b = picture[static_cast<std::size_t>(y * BYTES_PER_ROW + x / 4)];
  return (b >> (6 - 2 * (x % 4))) & 3;
}

bool is_cell(int area) {
  return area >= 0 && area < MENU_CELLS;
}

}  // namespace

ShownName shown_name(int tune_index) {
  ShownName name{};
  if (tune_index < 0 || tune_index >= TUNE_NAME_ENTRIES) return name;
  // The menu shows at most the first 14 bytes, as the program ends its copy of an entry there.
  for (int i = 0; i < TUNE_NAME_BYTES - 1; ++i) {
    const char c = TuneNameTable[tune_index][i];
    if (c == 0) break;
    // The menu shows a file without its extension, as its page fill does.
    if (c == '.' && tune_index >= BUILT_IN_NAMES) break;
    name[static_cast<std::size_t>(i)] = c >= 0x20 && c < 0x7F ? c : '?';
  }
  return name;
}

ScreenWatch::ScreenWatch()
    : title_(expanded(TitlePicture, PictureIndex::Title)),
      keyboard_(expanded(KeyboardPicture, PictureIndex::Keyboard)),
      menu_(expanded(MenuPicture, PictureIndex::Menu)),
      menu_fixed_(WIDTH * HEIGHT, 1) {
  for (int i = 0; i < MENU_CELLS; ++i) {
    const MenuSlot& s = MenuSlotTable[i];
    for (int y = s.y1 + 1; y < s.y2; ++y)
      for (int x = s.x1 + 1; x < s.x2; ++x) menu_fixed_[y * WIDTH + x] = 0;
  }
}

int ScreenWatch::differing(const pc::Frame& frame, const std::vector<std::uint8_t>& picture,
                           const std::vector<std::uint8_t>* counted, int most) const {
  int n = 0;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      if (counted && !(*counted)[y * WIDTH + x]) continue;
      if (frame.grey[y * WIDTH + x] != shade(picture, x, y) * 85 && ++n > most) return n;
    }
  }
  return n;
}

ScreenWatch::Picture ScreenWatch::recognise(const pc::Frame& frame) const {
  if (frame.mode != 5 || frame.width != WIDTH || frame.height != HEIGHT) return Picture::None;
  if (differing(frame, keyboard_, nullptr, OVERLAID_PIXELS) <= OVERLAID_PIXELS)
    return Picture::Keyboard;
  // Names and the highlight change the cells' insides; the grid and the buttons stay.
  if (differing(frame, menu_, &menu_fixed_, OVERLAID_PIXELS) <= OVERLAID_PIXELS)
    return Picture::Menu;
  if (differing(frame, title_, nullptr, OVERLAID_PIXELS) <= OVERLAID_PIXELS) return Picture::Title;
  return Picture::None;
}

void ScreenWatch::look(const pc::Frame& frame, const pc::PointerState& pointer) {
  Screen screen = now_.screen;
  if (frame.mode == 6) {
    screen = Screen::Farewell;
  } else if (frame.mode == 3) {
    if (screen != Screen::Starting) screen = Screen::Text;
  } else {
    switch (recognise(frame)) {
      case Picture::Title:
        screen = Screen::Title;
        break;
      case Picture::Menu:
        screen = Screen::Menu;
        break;
      case Picture::Keyboard:
        // The pointer is hidden while a tune chosen in the menu plays, and only then for longer
        // than a redraw.
        screen = !pointer.shown && chosen_[0] ? Screen::Tune : Screen::Piano;
        break;
      case Picture::None:
        return;  // a picture being drawn: the screen is what it was
    }
  }
  if (screen == Screen::Menu || (screen == Screen::Piano && pointer.shown)) chosen_ = {};
  now_.page = screen != Screen::Menu ? 0 : now_.screen == Screen::Menu ? now_.page : 1;
  now_.screen = screen;
  now_.tune = screen == Screen::Tune ? chosen_ : ShownName{};
  now_.area = screen == Screen::Menu ? hit_test_menu(static_cast<std::int16_t>(pointer.x_units / 2),
                                                     static_cast<std::int16_t>(pointer.y))
                                     : -1;
  for (int i = 0; i < MENU_CELLS; ++i)
    now_.names[i] = screen == Screen::Menu ? shown_name(MenuSlotTable[i].tune_index) : ShownName{};
}

bool ScreenWatch::polled(bool down) {
  const bool pressed = down && !down_;
  down_ = down;
  return pressed;
}

void ScreenWatch::pressed(const pc::Frame& frame, const pc::PointerState& pointer) {
  look(frame, pointer);
  if (now_.screen != Screen::Menu) return;
  if (now_.area == MENU_MORE)
    ++now_.page;
  else if (is_cell(now_.area))
    chosen_ = now_.names[now_.area];
}

}  // namespace cgapiano::web
