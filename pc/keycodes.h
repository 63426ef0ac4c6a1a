// The DOS keys that do not come as typed text, by name: the character the BIOS gives for each
// (0 for a cursor or function key) and its keyboard scan code.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

namespace cgapiano::pc {

struct DosKey {
  std::string_view name;
  std::uint8_t ascii, scan;
};

inline constexpr DosKey DOS_KEYS[] = {
    {"esc", 27, 0x01},   {"enter", 13, 0x1C}, {"backspace", 8, 0x0E}, {"tab", 9, 0x0F},
    {"space", 32, 0x39}, {"up", 0, 0x48},     {"down", 0, 0x50},      {"left", 0, 0x4B},
    {"right", 0, 0x4D},  {"home", 0, 0x47},   {"end", 0, 0x4F},       {"pgup", 0, 0x49},
    {"pgdn", 0, 0x51},   {"ins", 0, 0x52},    {"del", 0, 0x53},       {"f1", 0, 0x3B},
    {"f2", 0, 0x3C},     {"f3", 0, 0x3D},     {"f4", 0, 0x3E},        {"f5", 0, 0x3F},
    {"f6", 0, 0x40},     {"f7", 0, 0x41},     {"f8", 0, 0x42},        {"f9", 0, 0x43},
    {"f10", 0, 0x44},
};

// The index in DOS_KEYS of the key called `name`, or -1.
constexpr int dos_key_index(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(DOS_KEYS)); ++i)
    if (DOS_KEYS[i].name == name) return i;
  return -1;
}
// The key called `name`; in a constant expression an unknown name fails the build.
constexpr DosKey dos_key(std::string_view name) {
  const int i = dos_key_index(name);
  if (i < 0) throw "no such DOS key";
  return DOS_KEYS[i];
}

}  // namespace cgapiano::pc
