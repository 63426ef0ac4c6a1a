// The browser page's program: the piano on the web host, and the entry points the page calls.
#include <emscripten.h>

#include "frame/startup.h"
#include "host/midi/midi_press.h"
#include "host/web/web_host.h"

namespace {

cgapiano::web::WebHost* the_host = nullptr;

void push(cgapiano::HostInput::Kind kind, int a, int b) {
  if (the_host) the_host->push({kind, a, b});
}

// MIDI notes as presses of the left button; the real mouse, once used, wins over them.
cgapiano::midi::MidiPress midi_press;
int real_buttons = 0;
void push_press(const cgapiano::midi::PressAction& a) {
  using Kind = cgapiano::HostInput::Kind;
  cgapiano::midi::as_mouse(
      a, [](int x, int y) { push(Kind::Position, x, y); },
      [](bool down) { push(Kind::Button, cgapiano::pc::BUTTON_LEFT, down); });
}

EM_JS(void, page_ended, (int status), { Module.piano.ended(status); });
EM_JS(int, page_time_of_day, (), {
  const d = new Date();
  return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 +
         Math.floor(d.getMilliseconds() / 10);
});

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_mouse_position(int x_units, int y) {
  push(cgapiano::HostInput::Kind::Position, x_units, y);
  push_press(midi_press.mouse_used(real_buttons & cgapiano::pc::BUTTON_LEFT));
}
EMSCRIPTEN_KEEPALIVE void web_mouse_button(int button, int down) {
  push(cgapiano::HostInput::Kind::Button, button, down);
  real_buttons = down ? real_buttons | button : real_buttons & ~button;
  push_press(midi_press.mouse_used(real_buttons & cgapiano::pc::BUTTON_LEFT));
}
EMSCRIPTEN_KEEPALIVE void web_midi_message(int status, int data1, int data2) {
  const std::uint8_t m[] = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                            static_cast<std::uint8_t>(data2)};
  push_press(midi_press.message(m, sizeof m));
}
EMSCRIPTEN_KEEPALIVE void web_key(int ascii, int scan) {
  push(cgapiano::HostInput::Kind::Key, ascii, scan);
}
EMSCRIPTEN_KEEPALIVE void web_release_buttons() {
  push(cgapiano::HostInput::Kind::ReleaseAll, 0, 0);
  real_buttons = 0;
  push_press(midi_press.mouse_used(false));
}
// A page control's click at a place (host/web/page_controls.h), as the mouse would make it.
EMSCRIPTEN_KEEPALIVE int web_click(int place) {
  if (!the_host || !the_host->click(place)) return 0;
  real_buttons &= ~cgapiano::pc::BUTTON_LEFT;
  push_press(midi_press.mouse_used(false));
  return 1;
}
// The page's choice in the menu one step on; returns the area it is on, or -1 off the menu.
EMSCRIPTEN_KEEPALIVE int web_menu_step(int dx, int dy) {
  if (!the_host) return -1;
  const int area = the_host->menu_step(dx, dy);
  if (area >= 0) push_press(midi_press.mouse_used(real_buttons & cgapiano::pc::BUTTON_LEFT));
  return area;
}
EMSCRIPTEN_KEEPALIVE void web_present() {
  if (the_host) the_host->present();
}

}  // extern "C"

int main() {
  static cgapiano::web::WebHost host;
  the_host = &host;
  cgapiano::pc::Config config;
  config.start_hundredths = static_cast<std::uint32_t>(page_time_of_day());
  const cgapiano::pc::Outcome outcome = cgapiano::pc::run(host, config, cgapiano::piano_main);
  host.finish();
  page_ended(outcome.status);
  return outcome.status;
}
