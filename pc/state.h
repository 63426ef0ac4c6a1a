// The stand-in PC's inner state, shared by its service files. Nothing outside pc/ includes this.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/host.h"

namespace cgapiano::pc::detail {

struct Halt {
  int status;
  bool stopped;
};

struct DirectoryEntry {
  std::string dos_name;   // 8.3, upper case
  std::string host_name;  // as the host's file system spells it
  std::uint8_t attribute = 0;
  std::uint32_t size = 0;
};

struct OpenFile {
  int fd = -1;
};

inline constexpr int TYPE_AHEAD_KEYS = 15;
inline constexpr int FIRST_FILE_HANDLE = 5;
inline constexpr int FILE_HANDLES = 20;

struct Machine {
  Host* host = nullptr;
  Config config;

  // Clock.
  std::uint32_t start_ticks = 0;

  // Keyboard: scan code in the high byte, character in the low byte.
  std::array<std::uint16_t, TYPE_AHEAD_KEYS> keys{};
  int key_head = 0;
  int key_count = 0;
  int pending_scan = -1;  // second byte of an extended key, not yet read

  // Timer channel 2 and the speaker gate.
  std::uint8_t port61 = 0x30;
  std::uint8_t timer_mode = 0;
  std::uint16_t timer_latch = 0;
  bool timer_low_next = true;
  std::uint32_t divisor = 65536;
  std::uint32_t sounding = 0;  // divisor while the speaker sounds, else 0

  // Mouse driver.
  bool mouse_reset_done = false;
  int mouse_x = 320, mouse_y = 100;  // driver units
  std::uint16_t buttons = 0;
  int hide_counter = -1;
  int ratio_x = 8, ratio_y = 16;
  int mickey_rest_x = 0, mickey_rest_y = 0;
  std::array<std::uint16_t, 32> pointer_masks{};
  int hot_x = 0, hot_y = 0;

  // Video.
  int mode = 3;
  std::array<std::uint8_t, 0x4000> video{};
  int cursor_row = 0, cursor_column = 0;

  // Memory.
  std::set<std::uint8_t*> blocks;
  std::map<std::uint8_t*, std::size_t> sizes;
  std::size_t allocated = 0;

  // Files.
  std::vector<DirectoryEntry> search;  // the entries of the last find-first
  std::array<OpenFile, FILE_HANDLES> files{};

  // Ending.
  bool break_requested = false;
  bool power_off_requested = false;
  bool stop_requested = false;

  // Idle detection: how many polls in a row found nothing new.
  int quiet_polls = 0;
  bool clock_polled = false;  // the clock was read since the last idle
  std::uint32_t last_mouse_poll = 0xFFFFFFFFu;
  std::uint32_t last_key_poll_word = 0xFFFFFFFFu;
  std::uint32_t last_time_poll = 0xFFFFFFFFu;

  // The picture a host was last told about.
  std::array<std::uint8_t, 0x4000> seen_video{};
  int seen_mode = -1;
  PointerState seen_pointer{};
};

Machine& machine();

// Every service starts here: the host delivers due input, and a pending end takes effect.
void enter_service();
// A poll's result: when polls keep finding nothing new, the host idles until something can change.
void poll_result(std::uint32_t& last, std::uint32_t now);
void busy();

std::uint32_t tick_count();  // BIOS ticks since midnight
Nanos next_tick_time();

void speaker_update();
void silence_speaker();
void close_all_files();
void free_all_memory();
void reset_video(int mode);
void teletype(std::uint8_t ch, std::uint8_t colour);

[[noreturn]] void halt(int status, bool stopped);

}  // namespace cgapiano::pc::detail
