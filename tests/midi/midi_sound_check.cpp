// Checks what the desktop played for MIDI notes, from the sound SDL's disk driver wrote:
//
//     midi_sound_check [--gap SECONDS] [--quiet] AUDIO RUN...
//
// After the start-up tune (everything up to the first second of silence) each RUN must sound as
// one run of sound, in order, and nothing else may sound. A RUN is NOTE:SECONDS, the note at its
// key's own timer divisor for as long as it was held; several such joined by commas, for notes
// played legato; NOTE:tap, a tap shorter than a click note, which sounds one click note, or two
// when it outlasted a short first one; NOTE:<SECONDS, a note that stops before then. Runs are
// told apart by silences longer than the gap (0.3 s unless given). --quiet prints failures and a
// count only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/keys.h"
#include "host/midi/midi_keys.h"
#include "pc/timer.h"
#include "sound/tone.h"
#include "tests/desktop/raw_audio.h"

namespace {

constexpr double TUNE_GAP = 0.8;  // longer than any rest of the start-up tune
constexpr double NOTE_GAP = 0.3;  // shorter than the test's pauses, longer than a repeat's gap

struct Run {
  std::int64_t from, to;  // samples
  double seconds() const { return (to - from) / raw_audio::RATE; }
};

std::vector<Run> runs(const std::vector<float>& s, std::int64_t from, double gap) {
  std::vector<Run> out;
  const auto gap_samples = static_cast<std::int64_t>(gap * raw_audio::RATE);
  std::int64_t last = -1;
  for (std::int64_t i = from; i < static_cast<std::int64_t>(s.size()); ++i) {
    if (std::abs(s[i]) <= raw_audio::QUIET) continue;
    if (out.empty() || i - last > gap_samples) out.push_back({i, i});
    out.back().to = last = i + 1;
  }
  return out;
}

// The pitch of [from, to): the median of 20 ms windows, each timed by its rising zero crossings,
// so the joins between a held note's repeats do not count.
double hertz(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  constexpr std::int64_t WINDOW = static_cast<std::int64_t>(raw_audio::RATE / 50);
  std::vector<double> estimates;
  for (std::int64_t w = from; w + WINDOW <= to; w += WINDOW) {
    std::int64_t first = -1, last = -1, crossings = 0;
    for (std::int64_t i = w + 1; i < w + WINDOW; ++i) {
      if (!(s[i - 1] < 0 && s[i] >= 0)) continue;
      if (first < 0) first = i;
      last = i;
      ++crossings;
    }
    if (crossings > 2) estimates.push_back((crossings - 1) * raw_audio::RATE / (last - first));
  }
  if (estimates.empty()) return 0;
  std::nth_element(estimates.begin(), estimates.begin() + estimates.size() / 2, estimates.end());
  return estimates[estimates.size() / 2];
}

struct Held {
  enum Kind { Hold, Tap, Under } kind;
  int note;
  double seconds;
};

// One click note of two ticks lasts one to two ticks, as the DOS clock falls; a tap that
// outlasts a short one sounds a second, whole one.
constexpr double TAP_SHORTEST = 0.045, TAP_LONGEST = 0.21;

// "61:0.2,64:0.3": notes played legato, each moving the press to its key.
std::vector<Held> parse_run(const std::string& text) {
  std::vector<Held> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    const std::string length = part.substr(part.find(':') + 1);
    const int note = std::atoi(part.c_str());
    if (length == "tap")
      out.push_back({Held::Tap, note, TAP_LONGEST});
    else if (length[0] == '<')
      out.push_back({Held::Under, note, std::atof(length.c_str() + 1)});
    else
      out.push_back({Held::Hold, note, std::atof(length.c_str())});
    at = end + 1;
  }
  return out;
}

bool quiet = false;

unsigned key_divisor(int note) {
  const auto key = cgapiano::midi::key_for_note(note);
  if (!key) return 0;
  const cgapiano::KeyRecord& k =
      key->white ? cgapiano::WhiteKeyTable[key->key] : cgapiano::BlackKeyTable[key->key];
  return cgapiano::tone_divisor(cgapiano::key_frequency(k));
}

// One run against the notes that made it; prints a line a note.
bool check_run(const std::vector<float>& s, const Run& run, const std::vector<Held>& notes) {
  double total = 0;
  for (const Held& h : notes) total += h.seconds;
  const Held::Kind kind = notes.front().kind;
  bool ok = false;
  if (kind == Held::Tap)
    ok = run.seconds() >= TAP_SHORTEST && run.seconds() <= TAP_LONGEST;
  else if (kind == Held::Under)
    ok = run.seconds() < total;
  else  // a held note repeats for its whole hold; the note in flight at the off may add 2 ticks
    ok = run.seconds() > total - 0.12 && run.seconds() < total + 0.25;
  if (!ok || !quiet)
    std::printf("%s: %.3f s of sound for %s of %.3f s\n", ok ? "ok" : "FAIL", run.seconds(),
                kind == Held::Hold  ? "holds"
                : kind == Held::Tap ? "a tap, at most"
                                    : "under",
                total);
  double start = 0;
  for (const Held& h : notes) {
    const unsigned divisor = key_divisor(h.note);
    // The middle of the note's share of the run, clear of the joins.
    const auto at = [&](double t) {
      return run.from + static_cast<std::int64_t>(t * raw_audio::RATE);
    };
    const double margin = h.kind == Held::Tap ? 0.01 : 0.04;
    const double share = h.kind == Held::Hold ? h.seconds : std::min(h.seconds, run.seconds());
    const double hz = hertz(s, at(start + margin), at(start + share - margin));
    const double measured = hz > 0 ? cgapiano::pc::TIMER_HZ / hz : 0;
    const bool pitch_ok = divisor > 0 && std::abs(measured - divisor) < divisor * 0.003;
    if (!pitch_ok || !quiet)
      std::printf("%s: note %d sounds divisor %.1f, its key's %u\n", pitch_ok ? "ok" : "FAIL",
                  h.note, measured, divisor);
    ok = ok && pitch_ok;
    start += h.seconds;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  double gap = NOTE_GAP;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    const std::string option = argv[first];
    if (option == "--quiet") {
      quiet = true;
    } else if (option == "--gap" && first + 1 < argc) {
      gap = std::atof(argv[++first]);
    } else {
      std::fprintf(stderr, "midi_sound_check: no option %s\n", option.c_str());
      return 2;
    }
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: midi_sound_check [--gap SECONDS] [--quiet] AUDIO RUN...\n");
    return 2;
  }
  const std::vector<float> s = raw_audio::read(argv[first]);
  const std::vector<Run> tune = runs(s, 0, TUNE_GAP);
  if (tune.empty()) {
    std::printf("FAIL: nothing sounded\n");
    return 1;
  }
  const std::vector<Run> heard = runs(s, tune.front().to, gap);
  const int expected = argc - first - 1;
  bool ok = static_cast<int>(heard.size()) == expected;
  if (!ok) std::printf("FAIL: %zu runs of sound after the tune, not %d\n", heard.size(), expected);
  int good = 0;
  for (int i = 0; i < expected && i < static_cast<int>(heard.size()); ++i) {
    const bool run_ok = check_run(s, heard[i], parse_run(argv[first + 1 + i]));
    good += run_ok ? 1 : 0;
    ok = run_ok && ok;
  }
  std::printf("%s: %d of %d runs as played\n", ok ? "ok" : "FAIL", good, expected);
  return ok ? 0 : 1;
}
