// The desktop host: a window on SDL2 showing the machine's monitor, the host mouse and keyboard
// as the machine's, and the speaker on the best output there is. Each service has its own file:
// video, input, signals, the speaker (host/audio); this one gives the machine its time and ties
// them together.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "host/audio/machine_clock.h"
#include "host/audio/speaker.h"
#include "host/midi/desktop_midi.h"
#include "host/sdl/input.h"
#include "host/sdl/recording.h"
#include "host/sdl/signals.h"
#include "host/sdl/video.h"
#include "pc/host.h"

namespace cgapiano::sdl {

class SdlHost final : public pc::Host {
 public:
  // With a recording, the speaker's changes go to it too, and it is written before the process
  // ends however the process ends.
  explicit SdlHost(Recording* recording = nullptr);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // The machine to switch on: without a display, one whose adapter is monochrome, so the piano
  // itself says it cannot run.
  const pc::Config& config() const { return config_; }
  // The error (errno) with which the program's standard output could not be written, or 0.
  int console_error() const { return console_error_; }

  pc::Nanos now() override;
  void service() override;
  void idle(pc::Nanos until) override;
  void speaker(pc::Nanos at, std::uint32_t divisor) override;
  void console(std::string_view bytes) override;
  void video_mode(int mode) override;
  void pointer_moved(int x_units, int y) override;
  void mouse_polled() override { input_.buttons_read(); }

 private:
  // Handles every waiting event and delivers the input that may go in; true when any did.
  bool pump();
  // One event; true when it went into the machine at once (a way out, a break).
  bool handle(const SDL_Event& e);
  bool check_signals();
  // The first speaker change: the title is drawn, and the probes say when it is on the screen.
  void first_tone();
  // Shows the picture if it changed and a refresh has passed since the last; remembers to come
  // back when it is too early. `now` shows it whatever the refresh.
  void present_if_due(pc::Nanos t, bool now = false);
  void probe(const char* what);
  // With probes on, once the title is drawn: the screen shows it now.
  void title_on_screen();

  SignalWatch signals_;  // first: it blocks the signals before any other thread starts
  Recording* recording_;
  out::MachineClock clock_;
  pc::Config config_;
  bool probes_ = std::getenv("CGAPIANO_PROBES") != nullptr;
  Video video_;
  Input input_{video_};
  out::Speaker speaker_{probes_};
  midi::DesktopMidi midi_;  // after video_: closed before SDL is shut down

  int console_error_ = 0;
  unsigned service_calls_ = 0;
  pc::Nanos last_pump_ = 0;
  pc::Nanos last_present_ = 0;
  pc::Nanos last_compose_ = 0;
  bool present_pending_ = true;
  bool must_present_ = true;
  bool presented_once_ = false;
  bool toned_ = false;        // the speaker has changed once
  bool probe_title_ = false;  // the title is drawn: say so at its next present

  // The last composed picture, and the one shown, to skip presenting when nothing changed.
  pc::Frame frame_;
  pc::Frame shown_;
};

}  // namespace cgapiano::sdl
