// Lets the desktop test scripts act on what the program is doing rather than on guessed delays:
// a click meant to cut the start-up tune must come once the tune plays (a press before it is
// waited out), a key must be pressed once the tune has stopped.
//
//     sound_wait AUDIO sounding     the sound written so far ends in a note
//     sound_wait AUDIO quiet        it has sounded, and then kept quiet for half a second
//
// AUDIO is what SDL's disk driver writes: raw 32-bit floats, mono, 48 kHz. Exit status 0 once it
// holds, 1 when it has not after ten seconds.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t RATE = 48000;
// Below this a sample is silence (the square is 0.25 either side of zero).
constexpr float QUIET = 1e-4f;
// Longer than the tunes' longest rest, seven ticks.
constexpr std::int64_t QUIET_SPAN = RATE / 2;
// The file grows a stdio buffer at a time: a note sounds when the last 1024 samples hold it.
constexpr std::int64_t SOUNDING_SPAN = 1024;
constexpr auto GIVE_UP = std::chrono::seconds(10);

// The index of the last sample that is not silence, -1 when there is none.
std::int64_t last_sound(const char* path, std::int64_t* samples) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *samples = static_cast<std::int64_t>(bytes.size() / sizeof(float));
  for (std::int64_t i = *samples - 1; i >= 0; --i) {
    float v;
    std::memcpy(&v, bytes.data() + i * sizeof(float), sizeof v);
    if (std::abs(v) > QUIET) return i;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[2] : "";
  if (what != "sounding" && what != "quiet") {
    std::fprintf(stderr, "usage: sound_wait AUDIO sounding|quiet\n");
    return 2;
  }
  const auto give_up = std::chrono::steady_clock::now() + GIVE_UP;
  while (std::chrono::steady_clock::now() < give_up) {
    std::int64_t end = 0;
    const std::int64_t last = last_sound(argv[1], &end);
    if (last >= 0 && (what == "sounding" ? end - last <= SOUNDING_SPAN : end - last > QUIET_SPAN))
      return 0;
    usleep(10000);
  }
  std::fprintf(stderr, "sound_wait: %s was never %s\n", argv[1], what.c_str());
  return 1;
}
