// The sound of a desktop session as SDL's disk driver writes it: raw 32-bit floats, mono, 48 kHz.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace raw_audio {

constexpr double RATE = 48000;
// Below this a sample is silence (the square is 0.25 either side of zero).
constexpr float QUIET = 1e-4f;

// All of the file, or as much of it as is written so far.
inline std::vector<float> read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> s(bytes.size() / sizeof(float));
  std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
  return s;
}

// The last sample in [from, to) that is not silence, -1 when there is none.
inline std::int64_t last_sound(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  for (std::int64_t i = std::min<std::int64_t>(to, static_cast<std::int64_t>(s.size())) - 1;
       i >= from; --i)
    if (std::abs(s[i]) > QUIET) return i;
  return -1;
}

}  // namespace raw_audio
