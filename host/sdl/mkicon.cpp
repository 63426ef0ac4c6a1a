// Draws the program's icon at build time: a 64 x 64 grey PNG of a few keys cut from the piano
// screen's own picture.
//
//     mkicon OUT.png
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/pictures.h"
#include "screens/picture_store.h"

namespace {

constexpr int SIZE = 64;
// Four white keys and their black keys, left edge and top on the 320 x 200 screen; 53 rows
// become 64, as the monitor shows each pixel 1.2 times taller than wide.
constexpr int CROP_X = 108, CROP_Y = 60, CROP_ROWS = 53;
constexpr std::uint8_t GREY[4] = {0, 85, 170, 255};

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  png += body;
  put32(png, crc32(body));
}

// A zlib stream of stored (uncompressed) deflate blocks: no compressor needed for 4 KiB.
std::string zlib_stored(const std::string& raw) {
  std::string z = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const char ch : raw) {
    a = (a + static_cast<std::uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  return z;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkicon OUT.png\n");
    return 2;
  }
  std::vector<std::uint8_t> screen(cgapiano::PICTURE_BUFFER_BYTES);
  cgapiano::decode_rle(
      cgapiano::KeyboardPicture, screen.data(),
      static_cast<std::int16_t>(cgapiano::picture_length(cgapiano::PictureIndex::Keyboard)));
  std::string raw;
  for (int r = 0; r < SIZE; ++r) {
    raw += '\0';  // no filter
    const int y = CROP_Y + r * CROP_ROWS / SIZE;
    for (int c = 0; c < SIZE; ++c) {
      const int x = CROP_X + c;
      const int shade = (screen[y * 80 + x / 4] >> (6 - 2 * (x % 4))) & 3;
      raw += static_cast<char>(GREY[shade]);
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, SIZE);
  put32(header, SIZE);
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", "");
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "mkicon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
