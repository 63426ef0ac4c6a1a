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
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/desktop/raw_audio.h"

namespace {

// Longer than the tunes' longest rest, seven ticks.
constexpr std::int64_t QUIET_SPAN = static_cast<std::int64_t>(raw_audio::RATE / 2);
// The file grows a stdio buffer at a time: a note sounds when the last 1024 samples hold it.
constexpr std::int64_t SOUNDING_SPAN = 1024;
constexpr auto GIVE_UP = std::chrono::seconds(10);

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[2] : "";
  if (what != "sounding" && what != "quiet") {
    std::fprintf(stderr, "usage: sound_wait AUDIO sounding|quiet\n");
    return 2;
  }
  const auto give_up = std::chrono::steady_clock::now() + GIVE_UP;
  while (std::chrono::steady_clock::now() < give_up) {
    const std::vector<float> s = raw_audio::read(argv[1]);
    const auto end = static_cast<std::int64_t>(s.size());
    const std::int64_t last = raw_audio::last_sound(s, 0, end);
    if (last >= 0 && (what == "sounding" ? end - last <= SOUNDING_SPAN : end - last > QUIET_SPAN))
      return 0;
    usleep(10000);
  }
  std::fprintf(stderr, "sound_wait: %s was never %s\n", argv[1], what.c_str());
  return 1;
}
