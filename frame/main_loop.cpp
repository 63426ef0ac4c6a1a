#include "frame/main_loop.h"

#include "data/keys.h"
#include "data/tunes.h"
#include "gfx/pointer.h"
#include "pc/dos.h"
#include "screens/keyboard.h"
#include "screens/tune_menu.h"
#include "sound/tone.h"

namespace cgapiano {

// Two rows of the computer keyboard laid out like piano keys, plus a few neighbours that share.
const Shortcut ShortcutTable[SHORTCUT_COUNT] = {
    {'2', false, 0}, {'3', false, 1}, {'5', false, 2}, {'6', false, 3}, {'7', false, 4},
    {'9', false, 5}, {'S', false, 5}, {'0', false, 6}, {'D', false, 6}, {'=', false, 7},
    {'+', false, 7}, {'G', false, 7}, {'H', false, 8}, {'J', false, 9}, {'Q', true, 0},
    {'W', true, 1},  {'E', true, 2},  {'R', true, 3},  {'T', true, 4},  {'Y', true, 5},
    {'U', true, 6},  {'I', true, 7},  {'Z', true, 7},  {'O', true, 8},  {'X', true, 8},
    {'P', true, 9},  {'C', true, 9},  {'[', true, 10}, {'{', true, 10}, {'V', true, 10},
    {']', true, 11}, {'}', true, 11}, {'B', true, 11}, {'N', true, 12}, {'M', true, 13},
    {',', true, 14}, {'<', true, 14},
};

const Shortcut* find_shortcut(std::uint8_t typed) {
  if (typed >= 'a' && typed <= 'z') typed = static_cast<std::uint8_t>(typed - 'a' + 'A');
  for (const Shortcut& s : ShortcutTable)
    if (static_cast<std::uint8_t>(s.character) == typed) return &s;
  return nullptr;
}

PointerPlace shortcut_pointer_place(const Shortcut& s) {
  // Both heights come from black key 0 for every key.
  if (s.white)
    return {static_cast<std::int16_t>(WhiteKeyTable[s.key].x1 + 8),
            static_cast<std::int16_t>(BlackKeyTable[0].y2 + 14)};
  return {static_cast<std::int16_t>(BlackKeyTable[s.key].x1 + 5),
          static_cast<std::int16_t>(BlackKeyTable[0].y1 + 16)};
}

void run_main_loop() {
  for (;;) {
    const MousePoll poll = poll_mouse();
    bool pressed = poll.pressed;
    std::int16_t x = poll.x, y = poll.y;
    if (pc::dos_key_waiting()) {
      SavedPointer = {x, y};
      if (const Shortcut* s = find_shortcut(pc::dos_read_key())) {
        const PointerPlace place = shortcut_pointer_place(*s);
        SavedPointer = {place.x, place.y};
        pressed = true;
      }
      x = SavedPointer.x;
      y = SavedPointer.y;
      pointer_hide();
      pointer_show_at_saved();
    }
    if (!pressed) continue;
    const std::int16_t r = hit_test_keyboard(x, y);
    if (r == HIT_EXIT) return;
    if (r == HIT_TUNES)
      run_tune_menu();
    else if (r != REST_FREQUENCY)
      play_tone(r, CLICK_NOTE_TICKS);
  }
}

}  // namespace cgapiano
