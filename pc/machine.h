// Switching the stand-in PC on, running a program on it, and what hosts read back from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/host.h"

namespace cgapiano::pc {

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

// How a run ended.
struct Outcome {
  int status = 0;        // the program's exit status
  bool stopped = false;  // the host stopped it (script end), not the program itself
};

using Program = std::function<void()>;

// Switches the machine on with `config`, runs `program` on `host` until it ends, and switches the
// machine off (files closed, memory released, speaker silent).
Outcome run(Host& host, const Config& config, const Program& program);

// For hosts: the host wants the program stopped now (script end). Takes effect at the next
// service, which does not return.
void request_stop();

// The picture as the monitor shows it, mouse pointer included.
struct Frame {
  int mode = 3;
  int width = 640;  // 320 in mode 5, 640 in modes 6 and 3
  int height = 200;
  std::array<std::uint8_t, 640 * 200> grey{};  // grey level per pixel, row by row
};
void compose_frame(Frame& frame);

struct PointerState {
  int x_units = 0;  // 0..639
  int y = 0;        // 0..199
  bool shown = false;
};
PointerState pointer_state();

int video_mode();

}  // namespace cgapiano::pc
