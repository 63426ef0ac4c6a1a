// Checks that a click on the title cut the start-up tune inside its eighth note (1.483 s to
// 1.922 s into the tune, a 0.44 s note): sound through the click, none from the tune's ninth
// sounding note on (2.307 s).
//
//     tune_cut_check AUDIO.raw
//
// AUDIO is what SDL's disk driver wrote: raw 32-bit floats, mono, 48 kHz. The driver may run up
// to 6 % slow, and the program follows it. Prints what it found; exit status 0 when it holds.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/desktop/raw_audio.h"

namespace {

using raw_audio::RATE;

std::int64_t at(double seconds) {
  return static_cast<std::int64_t>(seconds * RATE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tune_cut_check AUDIO.raw\n");
    return 2;
  }
  const std::vector<float> s = raw_audio::read(argv[1]);
  const auto size = static_cast<std::int64_t>(s.size());
  std::int64_t start = 0;
  while (start < size && std::abs(s[start]) <= raw_audio::QUIET) ++start;
  if (start == size) {
    std::printf("FAIL: nothing sounded\n");
    return 1;
  }
  // Up to 6 % slow: the eighth note ends between 1.81 s and 1.92 s, the ninth starts between
  // 2.17 s and 2.31 s.
  const std::int64_t looked_to = start + at(4);
  if (size < looked_to) {
    std::printf("FAIL: the sound ends %.2f s into the tune, before the check's end\n",
                static_cast<double>(size - start) / RATE);
    return 1;
  }
  const std::int64_t last = raw_audio::last_sound(s, start, looked_to);
  std::printf("the tune sounded from sample %lld to %.3f s into it\n",
              static_cast<long long>(start), static_cast<double>(last - start) / RATE);
  int failed = 0;
  if (last < start + at(1.75)) {
    std::printf("FAIL: the tune stopped before the note that was clicked in had played\n");
    failed = 1;
  }
  if (last >= start + at(2.05)) {
    std::printf("FAIL: the tune went on past the note the click came in\n");
    failed = 1;
  }
  return failed;
}
