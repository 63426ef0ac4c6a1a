// What a host gives the stand-in PC: time, input, a screen, a speaker and a console.
#pragma once

#include <cstdint>
#include <string_view>

namespace cgapiano::pc {

// Machine time in nanoseconds since the machine was switched on.
using Nanos = std::uint64_t;

class Host {
 public:
  virtual ~Host() = default;

  // The machine's clock. It never runs backwards.
  virtual Nanos now() = 0;

  // Called at the start of every service the program asks of the machine. The host delivers input
  // that is due (through the input_ functions of pc/input.h) and, for a simulated host, charges the
  // service's cost to its clock.
  virtual void service() = 0;

  // The program keeps polling and finding nothing new: wait until input arrives or until the
  // machine's clock reaches `until`, whichever comes first.
  virtual void idle(Nanos until) = 0;

  // The speaker starts sounding, changes pitch while sounding (divisor 1..65536) or stops
  // (divisor 0) at machine time `at`.
  virtual void speaker(Nanos at, std::uint32_t divisor) = 0;

  // Console output while the display is in text mode: bytes for the host's standard output.
  virtual void console(std::string_view bytes) = 0;

  // A video mode was set.
  virtual void video_mode(int /*mode*/) {}

  // The program moved the mouse pointer (driver units, x 0..639, y 0..199).
  virtual void pointer_moved(int /*x_units*/, int /*y*/) {}

  // The program read the buttons (mouse function 3). A host that gets whole clicks at once can
  // hold a press until the program has seen it.
  virtual void mouse_polled() {}
};

}  // namespace cgapiano::pc
