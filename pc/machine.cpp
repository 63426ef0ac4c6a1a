#include <algorithm>

#include "pc/cga.h"
#include "pc/font.h"
#include "pc/host.h"
#include "pc/state.h"
#include "pc/timer.h"

namespace cgapiano::pc {
namespace detail {

namespace {
Machine the_machine;

// After this many polls in a row that found nothing new, the program is waiting.
constexpr int QUIET_POLLS_BEFORE_IDLE = 24;
constexpr Nanos IDLE_WITHOUT_CLOCK = 1000000000ull;

std::uint64_t elapsed_ticks(Nanos t) {
  return ticks_after(t);
}
}  // namespace

Machine& machine() {
  return the_machine;
}

void halt(int status, bool stopped) {
  throw Halt{status, stopped};
}

void enter_service() {
  Machine& m = the_machine;
  m.host->service();
  if (m.stop_requested) halt(0, true);
  if (m.break_requested || m.power_off_requested) halt(0, false);
}

void busy() {
  the_machine.quiet_polls = 0;
}

void poll_result(std::uint32_t& last, std::uint32_t now) {
  Machine& m = the_machine;
  if (now != last) {
    last = now;
    m.quiet_polls = 0;
    return;
  }
  if (++m.quiet_polls < QUIET_POLLS_BEFORE_IDLE) return;
  m.quiet_polls = 0;
  // A loop that reads the clock waits for its next tick; one that only polls the mouse and the
  // keyboard can wait for input alone (with a long limit, so a stuck host still comes round).
  const bool clock_polled = m.clock_polled;
  m.clock_polled = false;
  if (clock_polled)
    m.host->idle(next_tick_time());
  else
    m.host->idle_for_input(m.host->now() + IDLE_WITHOUT_CLOCK);
  if (m.stop_requested) halt(0, true);
  if (m.break_requested || m.power_off_requested) halt(0, false);
}

std::uint32_t tick_count() {
  const std::uint64_t t = the_machine.start_ticks + elapsed_ticks(the_machine.host->now());
  return static_cast<std::uint32_t>(t % TICKS_PER_DAY);
}

Nanos next_tick_time() {
  const std::uint64_t next = elapsed_ticks(the_machine.host->now()) + 1;
  // The first nanosecond at which the tick count reaches `next`.
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(next) * TICK_CYCLES * 1000000000ull;
  return static_cast<Nanos>((scaled + TIMER_HZ - 1) / TIMER_HZ);
}

// DOS counts a day as 1800B0h ticks, so its hundredths reach 24:00:00.00 exactly at midnight.
std::uint32_t hundredths_of_ticks(std::uint32_t ticks) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) * HUNDREDTHS_PER_DAY /
                                    TICKS_PER_DAY);
}

}  // namespace detail

using namespace detail;

Outcome run(Host& host, const Config& config, const Program& program) {
  Machine& m = machine();
  m = Machine{};
  m.host = &host;
  m.config = config;
  m.mode = ((config.equipment >> 4) & 3) == 3 ? 7 : 3;
  reset_video(m.mode);
  // The first tick whose time of day is not before the asked start.
  std::uint32_t ticks = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(config.start_hundredths % HUNDREDTHS_PER_DAY) * TICKS_PER_DAY /
      HUNDREDTHS_PER_DAY);
  while (ticks > 0 && hundredths_of_ticks(ticks - 1) >= config.start_hundredths) --ticks;
  while (hundredths_of_ticks(ticks) < config.start_hundredths) ++ticks;
  m.start_ticks = ticks;

  Outcome outcome;
  try {
    program();
    outcome.status = 0;
  } catch (const Halt& h) {
    outcome.status = h.status;
    outcome.stopped = h.stopped;
  }
  silence_speaker();
  close_all_files();
  free_all_memory();
  m.host = nullptr;
  return outcome;
}

void request_stop() {
  machine().stop_requested = true;
}

void input_mouse_position(int x_units, int y) {
  Machine& m = machine();
  m.mouse_x = std::clamp(x_units, 0, 639);
  m.mouse_y = std::clamp(y, 0, 199);
  m.mickey_rest_x = m.mickey_rest_y = 0;
}

void input_mickeys(int dx, int dy) {
  Machine& m = machine();
  // The driver moves mickeys x 8 / ratio units and keeps the remainder for the next motion.
  const long long ax = static_cast<long long>(dx) * 8 + m.mickey_rest_x;
  const long long ay = static_cast<long long>(dy) * 8 + m.mickey_rest_y;
  const long long mx = ax / m.ratio_x, my = ay / m.ratio_y;
  m.mickey_rest_x = static_cast<int>(ax - mx * m.ratio_x);
  m.mickey_rest_y = static_cast<int>(ay - my * m.ratio_y);
  m.mouse_x = static_cast<int>(std::clamp<long long>(m.mouse_x + mx, 0, 639));
  m.mouse_y = static_cast<int>(std::clamp<long long>(m.mouse_y + my, 0, 199));
}

void input_button(std::uint16_t button, bool down) {
  Machine& m = machine();
  if (down)
    m.buttons |= button & 7;
  else
    m.buttons &= static_cast<std::uint16_t>(~button);
}

void input_release_all_buttons() {
  machine().buttons = 0;
}

bool input_key(std::uint8_t ascii, std::uint8_t scan) {
  Machine& m = machine();
  if (ascii == 0x03) {
    input_break();
    return true;
  }
  if (m.key_count == TYPE_AHEAD_KEYS) return false;
  m.keys[(m.key_head + m.key_count) % TYPE_AHEAD_KEYS] =
      static_cast<std::uint16_t>((scan << 8) | ascii);
  ++m.key_count;
  return true;
}

void input_break() {
  machine().break_requested = true;
}
void input_power_off() {
  machine().power_off_requested = true;
}

PointerState pointer_state() {
  const Machine& m = machine();
  return {m.mouse_x, m.mouse_y, m.hide_counter >= 0};
}

int video_mode() {
  return machine().mode;
}

bool picture_changed() {
  Machine& m = machine();
  const PointerState p = pointer_state();
  bool changed = m.mode != m.seen_mode || p.x_units != m.seen_pointer.x_units ||
                 p.y != m.seen_pointer.y || p.shown != m.seen_pointer.shown;
  if (m.video != m.seen_video) {
    m.seen_video = m.video;
    changed = true;
  }
  m.seen_mode = m.mode;
  m.seen_pointer = p;
  return changed;
}

namespace {

constexpr std::uint8_t GREY4[4] = {0, 85, 170, 255};

void draw_pointer(Frame& f) {
  const Machine& m = machine();
  if (m.hide_counter < 0) return;
  if (m.mode == 5) {
    const int left = m.mouse_x / 2 - m.hot_x / 2, top = m.mouse_y - m.hot_y;
    for (int r = 0; r < 16; ++r) {
      for (int j = 0; j < 8; ++j) {
        const int x = left + j, y = top + r;
        if (x < 0 || x >= 320 || y < 0 || y >= 200) continue;
        const int shift = 14 - 2 * j;
        const int and_mask = (m.pointer_masks[r] >> shift) & 3;
        const int xor_mask = (m.pointer_masks[16 + r] >> shift) & 3;
        const int v = (cga_pixel(x, y) & and_mask) ^ xor_mask;
        f.grey[y * 320 + x] = GREY4[v];
      }
    }
  } else if (m.mode == 6) {
    const int left = m.mouse_x - m.hot_x, top = m.mouse_y - m.hot_y;
    for (int r = 0; r < 16; ++r) {
      for (int j = 0; j < 16; ++j) {
        const int x = left + j, y = top + r;
        if (x < 0 || x >= 640 || y < 0 || y >= 200) continue;
        const int and_mask = (m.pointer_masks[r] >> (15 - j)) & 1;
        const int xor_mask = (m.pointer_masks[16 + r] >> (15 - j)) & 1;
        const int v = (cga_pixel(x, y) & and_mask) ^ xor_mask;
        f.grey[y * 640 + x] = v ? 255 : 0;
      }
    }
  }
}

}  // namespace

void compose_frame(Frame& f) {
  const Machine& m = machine();
  f.mode = m.mode;
  f.height = 200;
  // A byte at a time, from each row's place in its bank: a host composes a frame whenever the
  // picture changed, up to the display's rate, so this is the desktop's busiest loop.
  if (m.mode == 5) {
    f.width = 320;
    for (int y = 0; y < 200; ++y) {
      const std::uint8_t* row = m.video.data() + (y & 1 ? CGA_ODD_BANK : 0) +
                                static_cast<std::size_t>(y / 2) * CGA_BYTES_PER_ROW;
      std::uint8_t* out = f.grey.data() + y * 320;
      for (int i = 0; i < CGA_BYTES_PER_ROW; ++i)
        for (int p = 0; p < 4; ++p) *out++ = GREY4[(row[i] >> (6 - 2 * p)) & 3];
    }
  } else if (m.mode == 6) {
    f.width = 640;
    for (int y = 0; y < 200; ++y) {
      const std::uint8_t* row = m.video.data() + (y & 1 ? CGA_ODD_BANK : 0) +
                                static_cast<std::size_t>(y / 2) * CGA_BYTES_PER_ROW;
      std::uint8_t* out = f.grey.data() + y * 640;
      for (int i = 0; i < CGA_BYTES_PER_ROW; ++i)
        for (int p = 0; p < 8; ++p) *out++ = (row[i] >> (7 - p)) & 1 ? 255 : 0;
    }
  } else {
    // Text: 80 x 25 cells of 8 x 8 pixels.
    f.width = 640;
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        const std::size_t at = static_cast<std::size_t>(row * 80 + col) * 2;
        const std::uint8_t ch = m.video[at], attr = m.video[at + 1];
        const std::uint8_t fg = (attr & 8) ? 255 : (attr & 7) ? 170 : 0;
        const std::uint8_t bg = (attr & 0x70) ? 170 : 0;
        const std::uint8_t* glyph = font_glyph(ch);
        for (int gy = 0; gy < 8; ++gy)
          for (int gx = 0; gx < 8; ++gx)
            f.grey[(row * 8 + gy) * 640 + col * 8 + gx] = (glyph[gy] >> (7 - gx)) & 1 ? fg : bg;
      }
    }
  }
  draw_pointer(f);
}

}  // namespace cgapiano::pc
