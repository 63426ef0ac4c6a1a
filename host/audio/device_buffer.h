// A device's buffer of bytes, as callback drivers hand it over (SDL's among them): whole frames
// pulled from the speaker, the rest silence. Apart from any driver, so that it is tested with the
// lengths drivers hand over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/audio/output.h"

namespace cgapiano::out {

// `len` bytes of float frames of `channels` at `bytes`; a part frame at the end is silence.
inline void fill_device_buffer(Feed& feed, std::uint8_t* bytes, int len, int channels) {
  if (!bytes || len <= 0) return;
  const int frame_bytes = static_cast<int>(sizeof(float)) * std::max(channels, 1);
  const int frames = len / frame_bytes;
  int written = 0;
  if (frames > 0) {
    audio::Pull pull;
    pull.frames = frames;
    // The bytes are the driver's float buffer, aligned for floats.
    written =
        std::clamp(feed.pull(pull, reinterpret_cast<float*>(bytes), frames).frames, 0, frames);
  }
  std::memset(bytes + written * frame_bytes, 0,
              static_cast<std::size_t>(len - written * frame_bytes));
}

}  // namespace cgapiano::out
