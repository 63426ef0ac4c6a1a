#include "sound/tone.h"

#include "pc/dos.h"
#include "pc/ports.h"

namespace cgapiano {

namespace {
constexpr std::uint16_t TIMER_MODE_PORT = 0x43;
constexpr std::uint16_t TIMER_2_PORT = 0x42;
constexpr std::uint16_t SPEAKER_PORT = 0x61;
// Channel 2, low byte then high byte, mode 3 (square wave), binary.
constexpr std::uint8_t CHANNEL_2_SQUARE_WAVE = 0xB6;
constexpr std::uint8_t GATE_AND_SPEAKER = 0x03;
}  // namespace

std::uint16_t tone_divisor(std::int16_t frequency) {
  return static_cast<std::uint16_t>(TONE_DIVIDEND / static_cast<std::int32_t>(frequency));
}

std::int32_t tone_wait_hundredths(std::int16_t ticks) {
  return static_cast<std::int32_t>(ticks) * 1000 / 182;
}

void play_tone(std::int16_t frequency, std::int16_t ticks) {
  std::uint8_t saved = 0;
  if (frequency != 0) {
    const std::uint16_t divisor = tone_divisor(frequency);
    pc::outp(TIMER_MODE_PORT, CHANNEL_2_SQUARE_WAVE);
    pc::outp(TIMER_2_PORT, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outp(TIMER_2_PORT, static_cast<std::uint8_t>(divisor >> 8));
    saved = pc::inp(SPEAKER_PORT);
    pc::outp(SPEAKER_PORT, static_cast<std::uint8_t>(saved | GATE_AND_SPEAKER));
  }
  if (ticks > 0) {
    const std::int32_t target = tone_wait_hundredths(ticks);
    std::int32_t elapsed = 0;
    int previous = pc::dos_get_time().hundredths;
    while (elapsed < target) {
      const int h = pc::dos_get_time().hundredths;
      if (h != previous) {
        elapsed += h - previous + (h < previous ? 100 : 0);
        previous = h;
      }
    }
  }
  if (frequency != 0) pc::outp(SPEAKER_PORT, saved);
}

}  // namespace cgapiano
