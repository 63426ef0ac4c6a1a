#include "pc/ports.h"

#include "pc/state.h"

namespace cgapiano::pc {
namespace detail {

void speaker_update() {
  Machine& m = machine();
  const std::uint32_t now_sounding = (m.port61 & 3) == 3 ? m.divisor : 0;
  if (now_sounding == m.sounding) return;
  m.sounding = now_sounding;
  m.host->speaker(m.host->now(), now_sounding);
}

void silence_speaker() {
  Machine& m = machine();
  m.port61 &= static_cast<std::uint8_t>(~3);
  if (m.host) speaker_update();
}

}  // namespace detail

using namespace detail;

void outp(std::uint16_t port, std::uint8_t value) {
  enter_service();
  busy();
  Machine& m = machine();
  switch (port) {
    case 0x43:
      // Only channel 2 reaches the speaker; its access mode decides how 42h is written.
      if ((value >> 6) == 2) {
        m.timer_mode = value;
        m.timer_low_next = true;
      }
      break;
    case 0x42: {
      const int access = (m.timer_mode >> 4) & 3;
      std::uint32_t count;
      if (access == 3) {
        if (m.timer_low_next) {
          m.timer_latch = value;
          m.timer_low_next = false;
          return;
        }
        m.timer_latch = static_cast<std::uint16_t>(m.timer_latch | (value << 8));
        m.timer_low_next = true;
        count = m.timer_latch;
      } else if (access == 2) {
        count = static_cast<std::uint32_t>(value) << 8;
      } else {
        count = value;
      }
      m.divisor = count == 0 ? 65536 : count;
      speaker_update();
      break;
    }
    case 0x61:
      m.port61 = value;
      speaker_update();
      break;
    default:
      break;
  }
}

std::uint8_t inp(std::uint16_t port) {
  enter_service();
  busy();
  return port == 0x61 ? machine().port61 : 0xFF;
}

}  // namespace cgapiano::pc
