#include "sound/snd_reader.h"

#include "pc/dos.h"

namespace cgapiano {

bool snd_open(SndReader& reader, const char* name) {
  reader = SndReader{};
  const int handle = pc::dos_open_read(name);
  if (handle < 0) return false;
  reader.handle = handle;
  return true;
}

void snd_close(SndReader& reader) {
  if (reader.handle >= 0) pc::dos_close(reader.handle);
  reader.handle = -1;
}

int snd_read_byte(SndReader& reader) {
  if (reader.next == reader.length) {
    if (reader.ended || reader.handle < 0) return -1;
    const int n = pc::dos_read(reader.handle, reader.buffer, sizeof reader.buffer);
    if (n <= 0) {
      reader.ended = true;
      return -1;
    }
    reader.length = n;
    reader.next = 0;
  }
  return reader.buffer[reader.next++];
}

std::int16_t snd_read_word(SndReader& reader) {
  int low = snd_read_byte(reader);
  int high = snd_read_byte(reader);
  if (low < 0) low = 0xFF;
  if (high < 0) high = 0xFF;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace cgapiano
