// Reading an SND file record by record: a 16-bit little-endian frequency, then a duration byte.
#pragma once

#include <cstdint>

namespace cgapiano {

struct SndReader {
  int handle = -1;
  std::uint8_t buffer[512];
  int length = 0;
  int next = 0;
  bool ended = false;  // the end of the file, or a read error, was met
};

// False when the file cannot be opened.
bool snd_open(SndReader& reader, const char* name);
void snd_close(SndReader& reader);
// One byte 0..255, or -1 at the end of the file (or after a read error).
int snd_read_byte(SndReader& reader);
// A frequency word. A byte missing at the end counts as FFh, so a word read at the very end is
// -1 (the end marker) and a single byte b left over reads as FF00h + b.
std::int16_t snd_read_word(SndReader& reader);

}  // namespace cgapiano
