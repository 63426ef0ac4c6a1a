#include "pc/mouse.h"

#include <algorithm>

#include "pc/state.h"

namespace cgapiano::pc {

using namespace detail;

namespace {

// The driver's own arrow, used until a program defines a pointer.
constexpr std::array<std::uint16_t, 32> DEFAULT_POINTER = {
    0x3FFF, 0x0FFF, 0x03FF, 0x00FF, 0x003F, 0x000F, 0x0003, 0x0000, 0x00FF, 0x30FF, 0xF03F,
    0xFC3F, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0x4000, 0x5000, 0x5400, 0x5500, 0x5540,
    0x5550, 0x5400, 0x4400, 0x0400, 0x0100, 0x0100, 0x0000, 0x0000, 0x0000, 0x0000,
};

void reset_driver(Machine& m) {
  m.mouse_reset_done = true;
  m.mouse_x = 320;
  m.mouse_y = 100;
  m.hide_counter = -1;
  m.ratio_x = 8;
  m.ratio_y = 16;
  m.mickey_rest_x = m.mickey_rest_y = 0;
  m.pointer_masks = DEFAULT_POINTER;
  m.hot_x = m.hot_y = 0;
}

}  // namespace

void int33(MouseRegs& r) {
  enter_service();
  Machine& m = machine();
  // Without a driver behind the vector nothing answers.
  if (m.config.mouse == MouseKind::None || m.config.mouse == MouseKind::Iret) return;
  if (r.ax != 3) busy();
  switch (r.ax) {
    case 0:
      if (m.config.mouse == MouseKind::Silent) {
        r.ax = 0;
        return;
      }
      reset_driver(m);
      r.ax = 0xFFFF;
      r.bx = 3;
      break;
    case 1:
      if (m.hide_counter < 0) ++m.hide_counter;
      break;
    case 2:
      --m.hide_counter;
      break;
    case 3: {
      r.bx = m.buttons;
      r.cx = static_cast<std::uint16_t>(m.mouse_x);
      r.dx = static_cast<std::uint16_t>(m.mouse_y);
      const std::uint32_t state = (static_cast<std::uint32_t>(m.buttons) << 24) |
                                  (static_cast<std::uint32_t>(m.mouse_x) << 12) |
                                  static_cast<std::uint32_t>(m.mouse_y);
      m.host->mouse_polled();
      poll_result(m.last_mouse_poll, state);
      break;
    }
    case 4:
      m.mouse_x = std::clamp<int>(static_cast<std::int16_t>(r.cx), 0, 639);
      m.mouse_y = std::clamp<int>(static_cast<std::int16_t>(r.dx), 0, 199);
      m.mickey_rest_x = m.mickey_rest_y = 0;
      m.host->pointer_moved(m.mouse_x, m.mouse_y);
      break;
    case 9:
      m.hot_x = static_cast<std::int16_t>(r.bx);
      m.hot_y = static_cast<std::int16_t>(r.cx);
      if (r.es_dx) std::copy(r.es_dx, r.es_dx + 32, m.pointer_masks.begin());
      break;
    case 15:
      // A ratio of 0 would divide by zero in the motion arithmetic; the driver keeps the old one.
      if (static_cast<std::int16_t>(r.cx) > 0) m.ratio_x = static_cast<std::int16_t>(r.cx);
      if (static_cast<std::int16_t>(r.dx) > 0) m.ratio_y = static_cast<std::int16_t>(r.dx);
      break;
    default:
      break;
  }
}

}  // namespace cgapiano::pc
