// The desktop host: a window on SDL2 showing the machine's monitor, the host mouse and keyboard
// as the machine's, and the speaker on the audio device.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>

#include "host/sdl/speaker_out.h"
#include "host/sdl/view.h"
#include "pc/host.h"

namespace cgapiano::sdl {

class SdlHost final : public pc::Host {
 public:
  SdlHost();
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // The machine to switch on: without a display, one whose adapter is monochrome, so the piano
  // itself says it cannot run.
  const pc::Config& config() const { return config_; }

  pc::Nanos now() override;
  void service() override;
  void idle(pc::Nanos until) override;
  void speaker(pc::Nanos at, std::uint32_t divisor) override;
  void console(std::string_view bytes) override;
  void video_mode(int mode) override;
  void pointer_moved(int x_units, int y) override;

 private:
  bool open_window();
  // Handles every waiting event; true when any reached the machine.
  bool pump();
  bool handle(const SDL_Event& e);
  bool handle_key(const SDL_KeyboardEvent& k);
  void mouse_at(int x, int y);
  void toggle_full_screen();
  void layout();
  // Shows the picture if it changed and a refresh has passed since the last; remembers to come
  // back when it is too early.
  void present_if_due(pc::Nanos t);
  void warm_up();
  void draw(int width, int height);
  void present();
  bool check_signals();
  // Releases held back so that a press lasts long enough for the program's polls to see it.
  bool release_due_buttons(pc::Nanos t);
  pc::Nanos next_release() const;

  Clock::time_point started_;
  Clock::time_point origin_;  // machine time 0
  pc::Config config_;
  bool probes_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0;
  Area picture_;         // in drawable pixels
  Area picture_window_;  // the same in window coordinates, where mouse events live
  bool cursor_shown_ = true;
  std::unique_ptr<SpeakerOut> speaker_;

  std::array<pc::Nanos, 3> pressed_at_{};
  std::array<pc::Nanos, 3> release_due_{};  // 0: none waiting

  unsigned service_calls_ = 0;
  pc::Nanos last_pump_ = 0;
  pc::Nanos last_present_ = 0;
  pc::Nanos last_compose_ = 0;
  pc::Nanos refresh_ = 16666667;
  bool present_pending_ = true;
  bool must_present_ = true;
  bool presented_once_ = false;

  // What the last composed picture was made of, to skip composing when nothing changed.
  pc::Frame frame_;
  pc::Frame shown_;
  std::array<std::uint32_t, 640 * 200> pixels_{};
};

}  // namespace cgapiano::sdl
