// Checks that a click on the title cut the start-up tune inside its eighth note, the first that
// lasts 0.44 s (1.483 s to 1.922 s into the tune): that note sounds, and nothing after it, where
// the tune would have gone on 0.385 s later.
//
//     tune_cut_check AUDIO.raw
//
// AUDIO is raw 32-bit floats, mono, 48 kHz: what SDL's disk driver wrote, or a sound server's
// recording. The note is found by its length, not by its time, since a recording may begin a
// little into the tune; the disk driver may run up to 6 % slow, and the program follows it.
// Prints what it found; exit status 0 when it holds.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/desktop/raw_audio.h"

namespace {

using raw_audio::RATE;

std::int64_t samples(double seconds) {
  return static_cast<std::int64_t>(seconds * RATE);
}

// Quiet shorter than this belongs to the sound around it (a sample on an edge of the square is 0).
constexpr std::int64_t JOIN_GAP = 48;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tune_cut_check AUDIO.raw\n");
    return 2;
  }
  const std::vector<float> s = raw_audio::read(argv[1]);
  const auto size = static_cast<std::int64_t>(s.size());
  auto loud = [&](std::int64_t i) { return std::abs(s[i]) > raw_audio::QUIET; };
  std::int64_t note_end = -1;
  for (std::int64_t i = 0; i < size && note_end < 0;) {
    while (i < size && !loud(i)) ++i;
    const std::int64_t first = i;
    std::int64_t last = i;
    for (std::int64_t quiet = 0; i < size && quiet <= JOIN_GAP; ++i) {
      quiet = loud(i) ? 0 : quiet + 1;
      if (quiet == 0) last = i;
    }
    const std::int64_t length = last + 1 - first;
    // 0.439 s, 6 % longer at most on a slow disk driver; the notes beside it are 0.11 and 0.27 s.
    if (length >= samples(0.40) && length <= samples(0.47)) note_end = last + 1;
  }
  if (note_end < 0) {
    std::printf("FAIL: the tune's first 0.44 s note never sounded (cut before it?)\n");
    return 1;
  }
  const std::int64_t looked_to = note_end + samples(1.5);
  if (size < looked_to) {
    std::printf("FAIL: the sound ends %.2f s after the 0.44 s note, before the check's end\n",
                static_cast<double>(size - note_end) / RATE);
    return 1;
  }
  const std::int64_t after = raw_audio::last_sound(s, note_end, looked_to);
  std::printf("the 0.44 s note ends at %.3f s; after it %s\n", static_cast<double>(note_end) / RATE,
              after < 0 ? "nothing sounds" : "the tune goes on");
  if (after >= 0) {
    std::printf(
        "FAIL: the tune went on past the note the click came in (sound until %.3f s at least)\n",
        static_cast<double>(after) / RATE);
    return 1;
  }
  return 0;
}
