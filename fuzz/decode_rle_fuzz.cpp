// The picture decoder: arbitrary code of an arbitrary signed length into a buffer of exactly the
// size the program gives it, and the encoder's output of arbitrary pictures decoded back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "screens/picture_store.h"
#include "tools/pictures/rle.h"

namespace {

using namespace cgapiano;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void decode_arbitrary(const std::uint8_t* data, std::size_t size) {
  const auto asked = static_cast<std::int16_t>(data[0] | (data[1] << 8));
  const std::size_t available = size - 2;
  // The program passes its own lengths; a length beyond the input is cut to what is there.
  const std::int16_t length = asked > 0 && static_cast<std::size_t>(asked) > available
                                  ? static_cast<std::int16_t>(available)
                                  : asked;
  // The code ends exactly where its block does, so any read past `length` bytes is caught; the
  // byte in front is there because the sanitizer gives even an empty block one byte.
  const std::size_t source_bytes = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[source_bytes + 1]);
  std::uint8_t* const source = block.get() + 1;
  std::memcpy(source, data + 2, source_bytes);
  const std::unique_ptr<std::uint8_t[]> picture(new std::uint8_t[PICTURE_BUFFER_BYTES]);
  if (decode_rle(source, picture.get(), length) != 0) fail("decode_rle returned non-zero");
}

void round_trip(const std::uint8_t* data, std::size_t size) {
  const std::size_t bytes = size < PICTURE_BUFFER_BYTES ? size : PICTURE_BUFFER_BYTES;
  const std::vector<std::uint8_t> code = pictures::encode_rle(std::span(data, bytes));
  if (code.empty() || code.size() > 0x7FFF) return;
  const std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[code.size()]);
  std::memcpy(source.get(), code.data(), code.size());
  const std::unique_ptr<std::uint8_t[]> picture(new std::uint8_t[PICTURE_BUFFER_BYTES]);
  decode_rle(source.get(), picture.get(), static_cast<std::int16_t>(code.size()));
  if (std::memcmp(picture.get(), data, bytes) != 0) fail("a picture does not decode to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  decode_arbitrary(data, size);
  round_trip(data + 2, size - 2);
  return 0;
}
