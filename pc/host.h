// The whole contract between the stand-in PC and a host: what a host implements (time, input,
// screen, speaker, console) and what it calls (input, run and stop, the picture).
// The machine's files are the host's current directory: DOS names map to the entries found there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace cgapiano::pc {

using Nanos = std::uint64_t;  // machine time in nanoseconds since switch-on

// What Host::speaker is told: the speaker changes at machine time `at` to timer divisor
// `divisor` (1..65536, 0 = off).
struct SpeakerChange {
  Nanos at;
  std::uint32_t divisor;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual Nanos now() = 0;  // the machine's clock; never runs backwards
  // At the start of every service: deliver due input (the input_ calls below); a simulated host
  // also charges the service's cost to its clock.
  virtual void service() = 0;
  // The program keeps polling its clock and finding nothing new: wait until input arrives or the
  // clock reaches `until` (the next BIOS tick).
  virtual void idle(Nanos until) = 0;
  // The program waits for input alone; `limit` (about a second away) only brings a stuck host
  // round. A host whose clock moves only when asked may jump straight to its next input.
  virtual void idle_for_input(Nanos limit) { idle(limit); }
  // The speaker starts, changes pitch (timer divisor 1..65536) or stops (0) at time `at`.
  virtual void speaker(Nanos at, std::uint32_t divisor) = 0;
  virtual void console(std::string_view bytes) = 0;  // text-mode output, for standard output
  virtual void video_mode(int /*mode*/) {}           // a video mode was set
  // The program moved the pointer (driver units, x 0..639, y 0..199).
  virtual void pointer_moved(int /*x_units*/, int /*y*/) {}
  // The program read the buttons: a host given whole clicks can hold a press until now.
  virtual void mouse_polled() {}
};

// Input, from Host::service or Host::idle. Positions in driver units, clamped to 0..639, 0..199;
// motion in mickeys, scaled by the driver's mickey-to-pixel ratio.
void input_mouse_position(int x_units, int y);
void input_mickeys(int dx, int dy);
inline constexpr std::uint16_t BUTTON_LEFT = 1, BUTTON_RIGHT = 2, BUTTON_MIDDLE = 4;
void input_button(std::uint16_t button, bool down);
void input_release_all_buttons();
// One keystroke into the 15-key type-ahead buffer: the character, or 0 and the scan code (see
// pc/keycodes.h). False when the buffer is full. 03h (Ctrl+C) ends the program as DOS's break.
bool input_key(std::uint8_t ascii, std::uint8_t scan);
void input_break();      // Ctrl+C / Ctrl+Break: the program ends at once with status 0
void input_power_off();  // the window closed: likewise

enum class MouseKind {
  Ok,      // a working driver
  None,    // interrupt vector 33h is 0000:0000
  Iret,    // the vector points at a bare IRET (CFh)
  Silent,  // the driver is there but its reset reports no mouse
};
struct Config {
  std::uint16_t equipment = 0x0020;  // bits 4-5: initial video mode, 10b = 80x25 colour
  MouseKind mouse = MouseKind::Ok;
  std::uint32_t start_hundredths = 0;       // time of day at switch-on, hundredths since midnight
  std::uint32_t heap_bytes = 512u * 1024u;  // conventional memory free for allocation
};
struct Outcome {
  int status = 0;        // the program's exit status
  bool stopped = false;  // the host stopped it (script end), not the program itself
};
using Program = std::function<void()>;
// Switches the machine on, runs `program` on `host` until it ends, and switches it off (files
// closed, memory released, speaker silent).
Outcome run(Host& host, const Config& config, const Program& program);
void request_stop();  // the program stops at its next service, which does not return

// The picture as the monitor shows it, pointer included: grey 0..255 per pixel, row by row.
struct Frame {
  int mode = 3;
  int width = 640;  // 320 in mode 5, 640 in modes 6 and 3
  int height = 200;
  std::array<std::uint8_t, 640 * 200> grey{};
};
void compose_frame(Frame& frame);
// Whether video memory, the mode or the pointer changed since the last call: a host composes a
// frame only then, and never reads video memory itself.
bool picture_changed();
struct PointerState {
  int x_units = 0;  // 0..639
  int y = 0;        // 0..199
  bool shown = false;
};
PointerState pointer_state();
int video_mode();

}  // namespace cgapiano::pc
