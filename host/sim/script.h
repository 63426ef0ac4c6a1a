// The headless runner's script: setup lines, then timed input lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"

namespace cgapiano::sim {

enum class Command { Move, Mickeys, Down, Up, Type, Key, Midi, Pointer, Snap, End };

struct Event {
  pc::Nanos at = 0;
  Command command = Command::End;
  int a = 0, b = 0;  // move: pixel x, y; mickeys: dx, dy; down/up: button bits; key: ascii, scan
  std::string text;  // type: the bytes; midi: the message's bytes; snap: the file
  std::uint64_t line = 0;
};

struct Script {
  pc::Config config;
  // `input queued`: input goes in as the desktop and the browser give it, through their press
  // queue, which also takes `midi` lines.
  bool queued_input = false;
  std::string record;  // the SND file the user's notes are recorded to, or none
  std::vector<Event> events;
  bool has_end = false;
};

// Scripts are read whole; a larger one is refused rather than filling memory.
inline constexpr std::size_t MAX_SCRIPT_BYTES = std::size_t{64} << 20;

// Reads a script file. False with `error` set to one line ("NAME: what is
// wrong") when it is no readable file or is larger than MAX_SCRIPT_BYTES.
bool read_script_file(const std::string& path, std::string& text, std::string& error);

// Reads a whole script. On a line it cannot read, returns false and sets `error` to
// "line N: what is wrong".
bool parse_script(std::string_view text, Script& script, std::string& error);

}  // namespace cgapiano::sim
