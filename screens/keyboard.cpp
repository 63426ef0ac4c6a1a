#include "screens/keyboard.h"

#include "data/keys.h"
#include "data/tunes.h"

namespace cgapiano {

namespace {
bool key_contains(const KeyRecord& k, int x, int y) {
  return rect_contains(Rect{k.x1, k.y1, k.x2, k.y2}, x, y);
}
}  // namespace

std::int16_t hit_test_keyboard(std::int16_t x, std::int16_t y) {
  if (rect_contains(ExitArea, x, y)) return HIT_EXIT;
  if (rect_contains(TunesArea, x, y)) return HIT_TUNES;
  for (const KeyRecord& k : BlackKeyTable)
    if (key_contains(k, x, y)) return key_frequency(k);
  for (const KeyRecord& k : WhiteKeyTable)
    if (key_contains(k, x, y)) return key_frequency(k);
  return REST_FREQUENCY;
}

}  // namespace cgapiano
