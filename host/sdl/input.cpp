#include "host/sdl/input.h"

#include <cstdint>
#include <string_view>

#include "pc/host.h"
#include "pc/keycodes.h"

namespace cgapiano::sdl {

namespace {

struct KeyCode {
  SDL_Keycode key;
  std::uint8_t ascii, scan;
};
constexpr KeyCode code(SDL_Keycode key, std::string_view dos_name) {
  const pc::DosKey d = pc::dos_key(dos_name);
  return {key, d.ascii, d.scan};
}
// DOS codes of the keys that do not come as typed text.
constexpr KeyCode KEY_CODES[] = {
    code(SDLK_ESCAPE, "esc"),     code(SDLK_RETURN, "enter"),
    code(SDLK_KP_ENTER, "enter"), code(SDLK_BACKSPACE, "backspace"),
    code(SDLK_TAB, "tab"),        code(SDLK_UP, "up"),
    code(SDLK_DOWN, "down"),      code(SDLK_LEFT, "left"),
    code(SDLK_RIGHT, "right"),    code(SDLK_HOME, "home"),
    code(SDLK_END, "end"),        code(SDLK_PAGEUP, "pgup"),
    code(SDLK_PAGEDOWN, "pgdn"),  code(SDLK_INSERT, "ins"),
    code(SDLK_DELETE, "del"),     code(SDLK_F1, "f1"),
    code(SDLK_F2, "f2"),          code(SDLK_F3, "f3"),
    code(SDLK_F4, "f4"),          code(SDLK_F5, "f5"),
    code(SDLK_F6, "f6"),          code(SDLK_F7, "f7"),
    code(SDLK_F8, "f8"),          code(SDLK_F9, "f9"),
    code(SDLK_F10, "f10"),
};
// The keypad's cursor keys while Num Lock is off.
constexpr KeyCode KEYPAD_CODES[] = {
    code(SDLK_KP_8, "up"),       code(SDLK_KP_2, "down"), code(SDLK_KP_4, "left"),
    code(SDLK_KP_6, "right"),    code(SDLK_KP_7, "home"), code(SDLK_KP_1, "end"),
    code(SDLK_KP_9, "pgup"),     code(SDLK_KP_3, "pgdn"), code(SDLK_KP_0, "ins"),
    code(SDLK_KP_PERIOD, "del"),
};

// The driver's bit for an SDL button; 0 for those it has none for.
int button_bit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return pc::BUTTON_LEFT;
    case SDL_BUTTON_RIGHT:
      return pc::BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE:
      return pc::BUTTON_MIDDLE;
    default:
      return 0;
  }
}

}  // namespace

bool Input::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      mouse_at(e.motion.x, e.motion.y);
      return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      mouse_at(e.button.x, e.button.y);
      const int bit = button_bit(e.button.button);
      if (bit != 0)
        feed_.mouse({HostInput::Kind::Button, bit, e.type == SDL_MOUSEBUTTONDOWN ? 1 : 0});
      return false;
    }
    case SDL_TEXTINPUT:
      for (const char* c = e.text.text; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x80) feed_.key(byte, 0);  // only ASCII goes in
      }
      return false;
    case SDL_KEYDOWN:
      return key(e.key);
    default:
      return false;
  }
}

bool Input::key(const SDL_KeyboardEvent& k) {
  const SDL_Keycode key = k.keysym.sym;
  const Uint16 mod = k.keysym.mod;
  if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
    if (!k.repeat) video_.toggle_full_screen();
    return false;
  }
  // The break ends the program at once, whatever waits ahead of it.
  if ((mod & KMOD_CTRL) && (key == SDLK_c || key == SDLK_PAUSE)) {
    pc::input_break();
    return true;
  }
  for (const KeyCode& c : KEY_CODES) {
    if (c.key != key) continue;
    feed_.key(c.ascii, c.scan);
    return false;
  }
  if (!(mod & KMOD_NUM))
    for (const KeyCode& c : KEYPAD_CODES) {
      if (c.key != key) continue;
      feed_.key(c.ascii, c.scan);
      return false;
    }
  return false;
}

void Input::mouse_at(int x, int y) {
  const Area& picture = video_.picture_in_window();
  const bool inside = area_contains(picture, x, y);
  if (inside == cursor_shown_) {
    SDL_ShowCursor(inside ? SDL_DISABLE : SDL_ENABLE);
    cursor_shown_ = !inside;
  }
  const Units u = to_units(picture, x, y);
  feed_.mouse({HostInput::Kind::Position, u.x, u.y});
}

}  // namespace cgapiano::sdl
