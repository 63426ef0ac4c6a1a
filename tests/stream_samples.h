// What the speaker's stream tests read in what a device was given: where a sample falls and where
// the sound starts and stops. One copy for the tests of every kind of device.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/speaker_renderer.h"
#include "pc/host.h"

namespace cgapiano::audio::stream_samples {

constexpr unsigned RATE = 48000;

// The sample machine time `t` falls on at RATE.
inline std::int64_t sample(pc::Nanos t) {
  return static_cast<std::int64_t>(sample_of(t, RATE));
}

// The first sample from `from` on that sounds (that is silent), -1 when there is none.
inline int first_sound(const std::vector<float>& s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] != 0.0f) return static_cast<int>(i);
  return -1;
}
inline int first_silence(const std::vector<float>& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == 0.0f) return static_cast<int>(i);
  return -1;
}

}  // namespace cgapiano::audio::stream_samples
