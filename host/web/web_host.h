// The browser host: the page's clock, input, canvas and WebAudio speaker for the stand-in PC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/web/page_link.h"
#include "pc/host.h"

namespace cgapiano::web {

class WebHost final : public pc::Host {
 public:
  WebHost();

  pc::Nanos now() override;
  void service() override;
  void idle(pc::Nanos until) override;
  void speaker(pc::Nanos at, std::uint32_t divisor) override;
  void console(std::string_view bytes) override;
  void video_mode(int mode) override;
  void mouse_polled() override { input_.mouse_polled(); }

  // From the page, while the program waits: the mouse (a position, a button, every button let
  // go), a key, and Web MIDI's messages.
  void mouse(const HostInput& e);
  void key(int ascii, int scan);
  void midi(const std::uint8_t* bytes, std::size_t size);
  // A page control's click at a place (page_controls.h); false for no place or once ended.
  bool click(int place);
  // The page's choice in the menu one step on: the area it lands on, or -1 off the menu.
  int menu_step(int dx, int dy);
  // From the page once an animation frame: shows the picture if it changed since the last one.
  void present();
  // The program has ended: input is no longer taken.
  void finish();

 private:
  // Whether the picture may have changed since it was last shown: the cheap look first.
  void look_at_picture();
  void want_frame();
  // Tells the page what the screen shows when that has changed.
  void tell_screen();

  double start_ms_;
  PageLink input_;
  ScreenNow told_;
  bool frame_wanted_ = false;
  bool serviced_ = false;  // a service ran since the last look at the picture
  bool running_ = true;
  unsigned services_since_check_ = 0;
  double last_wait_ms_ = 0;
  pc::Frame frames_[2];
  int shown_ = 0;  // index of the frame on the canvas
  bool any_shown_ = false;
};

}  // namespace cgapiano::web
