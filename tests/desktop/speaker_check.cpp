// Checks the sound of one desktop session, as SDL's disk driver wrote it (raw 32-bit floats, mono,
// 48 kHz): the start-up tune cut by a click, a held A4, a typed "q", and silent rests.
//
//     speaker_check AUDIO.raw HELD_SECONDS
//
// Prints every stretch of sound it finds, then one line per failed check; exit status 0 when all
// hold.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "pc/timer.h"
#include "tests/desktop/raw_audio.h"
#include "tests/desktop/tones.h"

namespace {

using raw_audio::RATE;
constexpr double TICK = cgapiano::pc::TICK_SECONDS;
// Stretches of silence shorter than this belong to the sound around them (a sample that falls
// exactly on an edge of the square is 0).
constexpr std::size_t JOIN_GAP = 48;
// The disk driver does not keep the wall clock's pace: it runs 2 to 6 per cent slow, and the
// program follows it, so a note that keeps wall-clock time is that much shorter in its file.
constexpr double LENGTH_TOLERANCE = 0.08;

using tones::Stretch;

std::vector<Stretch> stretches(const std::vector<float>& s) {
  return tones::stretches(s, JOIN_GAP, 0.0f);
}

// Energy in the band 20 Hz - 20 kHz of samples [from, to), per sample.
double band_energy(const std::vector<float>& s, std::size_t from, std::size_t to) {
  const std::size_t n = to - from;
  double total = 0;
  for (std::size_t bin = 1; bin < n / 2; ++bin) {
    const double hz = bin * RATE / n;
    if (hz < 20 || hz > 20000) continue;
    // Goertzel: one bin's power.
    const double w = 2 * std::cos(2 * std::numbers::pi * bin / n);
    double a = 0, b = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double c = s[i] + w * a - b;
      b = a;
      a = c;
    }
    total += a * a + b * b - w * a * b;
  }
  return total / (static_cast<double>(n) * n);
}

int failures = 0;
void check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

bool near(double value, double expected, double tolerance) {
  return std::abs(value - expected) <= tolerance;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: speaker_check AUDIO.raw HELD_SECONDS\n");
    return 2;
  }
  const std::vector<float> s = raw_audio::read(argv[1]);
  const double held = std::stod(argv[2]);

  const std::vector<Stretch> all = stretches(s);
  for (const Stretch& st : all)
    std::printf("sound at %.4f s for %.4f s, %.3f Hz\n", st.first / RATE, st.seconds(), st.hz);

  // The tune stopped: after its first notes, a long silence, then exactly the two notes played.
  std::size_t cut = 0;
  while (cut + 1 < all.size() && all[cut + 1].first - all[cut].end < 1.0 * RATE) ++cut;
  check(all.size() >= 3, "fewer than three stretches of sound");
  if (failures) return 1;
  const std::size_t tune_notes = cut + 1;
  check(tune_notes >= 2 && tune_notes <= 12,
        "the start-up tune played " + std::to_string(tune_notes) + " notes before the click");
  check(all.size() == tune_notes + 2, "not exactly two notes after the start-up tune");
  if (failures) return 1;

  // The tune's first note starts with the machine, so it lasts two whole ticks; the rest after
  // it (29.8 kHz) is silent.
  const Stretch& first = all[0];
  check(near(first.hz, 1193182.0 / 2267, 0.5),
        "first note of the tune at " + std::to_string(first.hz) + " Hz, not 526.33");
  check(near(first.seconds(), 2 * TICK, 2 * TICK * LENGTH_TOLERANCE),
        "first note lasts " + std::to_string(first.seconds()) + " s, not two ticks");
  const std::size_t rest_from = first.end + JOIN_GAP, rest_to = all[1].first - JOIN_GAP;
  // Its length is not checked: it starts when the program gets round to stopping the note, so a
  // slow (sanitized) build shortens it by that much.
  std::printf("rest: %.4f s\n", (all[1].first - first.end) / RATE);
  const double note_energy = band_energy(s, first.first + 96, first.end - 96);
  const double rest_energy = band_energy(s, rest_from, rest_to);
  const double rest_db = 10 * std::log10((rest_energy + 1e-30) / note_energy);
  std::printf("rest: %.1f dB below the note in 20 Hz - 20 kHz\n", -rest_db);
  check(rest_db < -60, "the rest is audible: " + std::to_string(rest_db) + " dB");

  // A4 held: repeated two-tick notes while the button is down, the last one finished.
  const Stretch& a4 = all[tune_notes];
  check(near(a4.hz, 1193182.0 / 3025, 0.5), "held key at " + std::to_string(a4.hz) + " Hz");
  check(a4.seconds() >= held * (1 - LENGTH_TOLERANCE) &&
            a4.seconds() <= (held + 2 * TICK) * (1 + LENGTH_TOLERANCE),
        "held key sounds " + std::to_string(a4.seconds()) + " s for a hold of " +
            std::to_string(held) + " s");

  // "q": one note of two ticks, the first of them partly gone when it started.
  const Stretch& q = all[tune_notes + 1];
  check(near(q.hz, 1193182.0 / 10160, 0.5), "\"q\" at " + std::to_string(q.hz) + " Hz");
  check(q.seconds() >= TICK * (1 - LENGTH_TOLERANCE) &&
            q.seconds() <= 2 * TICK * (1 + LENGTH_TOLERANCE),
        "\"q\" lasts " + std::to_string(q.seconds()) + " s, not two ticks");

  if (failures == 0) std::printf("all checks hold\n");
  return failures ? 1 : 0;
}
