// The finger images that mark a sounding key, and the plain images that restore it.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr int MARKER_IMAGE_BYTES = 64;

extern const std::uint8_t FingerOnBlackKey[MARKER_IMAGE_BYTES];
extern const std::uint8_t PlainBlackKey[MARKER_IMAGE_BYTES];
extern const std::uint8_t FingerOnWhiteKey[MARKER_IMAGE_BYTES];
extern const std::uint8_t PlainWhiteKey[MARKER_IMAGE_BYTES];

}  // namespace cgapiano
