// The browser page's program: the piano on the web host, and the entry points the page calls.
#include <emscripten.h>

#include <cstdint>

#include "frame/startup.h"
#include "host/web/web_host.h"

namespace {

cgapiano::web::WebHost* the_host = nullptr;

void mouse(cgapiano::HostInput::Kind kind, int a, int b) {
  if (the_host) the_host->mouse({kind, a, b});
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
  mouse(cgapiano::HostInput::Kind::Position, x_units, y);
}
EMSCRIPTEN_KEEPALIVE void web_mouse_button(int button, int down) {
  mouse(cgapiano::HostInput::Kind::Button, button, down);
}
EMSCRIPTEN_KEEPALIVE void web_release_buttons() {
  mouse(cgapiano::HostInput::Kind::ReleaseAll, 0, 0);
}
EMSCRIPTEN_KEEPALIVE void web_key(int ascii, int scan) {
  if (the_host) the_host->key(ascii, scan);
}
// Web MIDI's messages, as the desktop's live port gives them.
EMSCRIPTEN_KEEPALIVE void web_midi_message(int status, int data1, int data2) {
  const std::uint8_t m[] = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                            static_cast<std::uint8_t>(data2)};
  if (the_host) the_host->midi(m, sizeof m);
}
// A page control's click at a place (host/web/page_controls.h), as the mouse would make it: a
// MIDI note held is let go, as for the mouse.
EMSCRIPTEN_KEEPALIVE int web_click(int place) {
  return the_host && the_host->click(place) ? 1 : 0;
}
// The page's choice in the menu one step on; returns the area it is on, or -1 off the menu.
EMSCRIPTEN_KEEPALIVE int web_menu_step(int dx, int dy) {
  return the_host ? the_host->menu_step(dx, dy) : -1;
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
