#include "pc/dos.h"

#include "pc/state.h"

namespace cgapiano::pc {
namespace detail {
std::uint32_t hundredths_of_ticks(std::uint32_t ticks);
}

using namespace detail;

namespace {

// Where interrupt 33h points: a driver's entry (a short jump) or a lone IRET.
constexpr FarPtr DRIVER_ENTRY = {0xC800, 0x0010};
constexpr FarPtr IRET_ENTRY = {0xF000, 0xFF53};
constexpr std::uint8_t JMP_SHORT = 0xEB;
constexpr std::uint8_t IRET = 0xCF;

std::uint8_t take_key() {
  Machine& m = machine();
  if (m.pending_scan >= 0) {
    const auto scan = static_cast<std::uint8_t>(m.pending_scan);
    m.pending_scan = -1;
    return scan;
  }
  const std::uint16_t key = m.keys[m.key_head];
  m.key_head = (m.key_head + 1) % TYPE_AHEAD_KEYS;
  --m.key_count;
  const auto ascii = static_cast<std::uint8_t>(key & 0xFF);
  if (ascii == 0) m.pending_scan = key >> 8;
  return ascii;
}

bool key_there() {
  const Machine& m = machine();
  return m.pending_scan >= 0 || m.key_count > 0;
}

}  // namespace

FarPtr dos_get_vector(std::uint8_t interrupt) {
  enter_service();
  busy();
  if (interrupt != 0x33) return IRET_ENTRY;
  switch (machine().config.mouse) {
    case MouseKind::None:
      return {0, 0};
    case MouseKind::Iret:
      return IRET_ENTRY;
    default:
      return DRIVER_ENTRY;
  }
}

std::uint8_t peek(FarPtr a) {
  enter_service();
  if (a.segment == DRIVER_ENTRY.segment && a.offset == DRIVER_ENTRY.offset) return JMP_SHORT;
  if (a.segment == IRET_ENTRY.segment && a.offset == IRET_ENTRY.offset) return IRET;
  return 0;
}

bool dos_key_waiting() {
  enter_service();
  const bool waiting = key_there();
  poll_result(machine().last_key_poll_word, waiting ? 1u : 0u);
  return waiting;
}

std::uint8_t dos_read_key() {
  enter_service();
  busy();
  while (!key_there()) {
    enter_service();
    Machine& m = machine();
    if (!key_there()) m.host->idle(next_tick_time());
  }
  return take_key();
}

DosTime dos_get_time() {
  enter_service();
  const std::uint32_t ticks = tick_count();
  machine().clock_polled = true;
  poll_result(machine().last_time_poll, ticks);
  std::uint32_t h = hundredths_of_ticks(ticks);
  if (h >= 8640000) h = 8639999;
  DosTime t;
  t.hundredths = static_cast<std::uint8_t>(h % 100);
  t.seconds = static_cast<std::uint8_t>(h / 100 % 60);
  t.minutes = static_cast<std::uint8_t>(h / 6000 % 60);
  t.hours = static_cast<std::uint8_t>(h / 360000);
  return t;
}

void dos_write_stdout(std::string_view bytes) {
  enter_service();
  busy();
  Machine& m = machine();
  const bool graphics = m.mode == 5 || m.mode == 6;
  if (!graphics) m.host->console(bytes);
  const std::uint8_t colour = m.mode == 5 ? 3 : 1;
  for (const char c : bytes) teletype(static_cast<std::uint8_t>(c), colour);
}

void dos_exit(std::uint8_t status) {
  enter_service();
  halt(status, false);
}

std::uint8_t* dos_allocate(std::size_t bytes) {
  enter_service();
  busy();
  Machine& m = machine();
  if (bytes == 0 || bytes > m.config.heap_bytes - m.allocated) return nullptr;
  auto* block = new std::uint8_t[bytes]();
  m.blocks.insert(block);
  m.allocated += bytes;
  m.sizes[block] = bytes;
  return block;
}

void dos_free(std::uint8_t* block) {
  enter_service();
  busy();
  Machine& m = machine();
  auto it = m.blocks.find(block);
  if (it == m.blocks.end()) return;
  m.allocated -= m.sizes[block];
  m.sizes.erase(block);
  m.blocks.erase(it);
  delete[] block;
}

namespace detail {
void free_all_memory() {
  Machine& m = machine();
  for (std::uint8_t* b : m.blocks) delete[] b;
  m.blocks.clear();
  m.sizes.clear();
  m.allocated = 0;
}
}  // namespace detail

}  // namespace cgapiano::pc
