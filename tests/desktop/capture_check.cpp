// Checks what a sound server's monitor recorded of the desktop program: the recording is raw
// 16-bit mono at 48 kHz, written with an index of "ARRIVAL_NS TOTAL_BYTES" lines, one a chunk as
// it arrived, which places every sample in wall time.
//
//     capture_check list CAPTURE                      every stretch of sound, for the log
//     capture_check tune CAPTURE RENDER.wav CUT_NS    the tune's notes that started before
//                                                     wall time CUT_NS (a press, which lets the
//                                                     note sounding play out) equal the
//                                                     render's first ones, note for note
//     capture_check tones CAPTURE TIMES HZ MIN MAX    a tone of HZ lasting MIN to MAX seconds
//                                                     follows each wall time (ns) in TIMES;
//                                                     prints the delays
//     capture_check delays CAPTURE TIMES              only the delays from each time to a tone
//     capture_check holes CAPTURE HOLD STALLS         a note held from the first to the second
//                                                     wall time in HOLD has no hole but where
//                                                     the program was stopped (STALLS: a line
//                                                     "STOP_NS CONT_NS" a stop), and there none
//                                                     much longer than the stop
//     capture_check periods CAPTURE TIMES MOST        for a recording whose chunks are a server's
//                                                     periods: the tone after each time starts
//                                                     within MOST periods of the first period
//                                                     that begins after it
//
// CAPTURE names CAPTURE.raw and CAPTURE.idx. Prints one line per failed check; exit status 0
// when all hold.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/desktop/tones.h"

namespace {

using tones::RATE;
using tones::Stretch;

// The notes are apart by at least a tick's rest (55 ms); the longest gap a starved stream leaves
// inside one is far shorter, so it stays inside the stretch where its zeros are counted.
constexpr std::size_t JOIN_GAP = static_cast<std::size_t>(0.02 * RATE);
constexpr float QUIET = 2.0f / 32768;
// A square's edge may put one sample on zero, never more.
constexpr std::size_t MAX_ZEROS = 2;
constexpr double LENGTH_TOLERANCE = 0.001;
constexpr double PITCH_TOLERANCE = 0.05;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> from_s16(const char* bytes, std::size_t n) {
  std::vector<float> s(n / 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::int16_t v;
    std::memcpy(&v, bytes + 2 * i, 2);
    s[i] = static_cast<float>(v) / 32768.0f;
  }
  return s;
}

// The samples of a 16-bit PCM WAV file; empty when it is not one.
std::vector<float> read_wav(const std::string& path) {
  const std::string b = read_all(path);
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return {};
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::uint32_t size;
    std::memcpy(&size, b.data() + at + 4, 4);
    const std::size_t body = at + 8, n = std::min<std::size_t>(size, b.size() - body);
    if (b.compare(at, 4, "data") == 0) return from_s16(b.data() + body, n);
    at = body + n + (n & 1);
  }
  return {};
}

struct Capture {
  std::vector<float> s;
  struct Chunk {
    std::int64_t arrival_ns;
    std::uint64_t end;  // samples received with it, in all
  };
  std::vector<Chunk> chunks;

  // When sample i left the server: the earliest any chunk that holds it or follows it allows.
  double wall_ns(std::size_t i) const {
    auto k = std::lower_bound(chunks.begin(), chunks.end(), i + 1,
                              [](const Chunk& c, std::uint64_t v) { return c.end < v; });
    double best = 1e300;
    for (; k != chunks.end() && k->end <= i + 2 * RATE; ++k)
      best = std::min(
          best, static_cast<double>(k->arrival_ns) - static_cast<double>(k->end - i) * 1e9 / RATE);
    return best;
  }
};

Capture read_capture(const std::string& stem) {
  Capture c;
  const std::string raw = read_all(stem + ".raw");
  c.s = from_s16(raw.data(), raw.size());
  std::ifstream idx(stem + ".idx");
  long long at = 0;
  unsigned long long bytes = 0;
  while (idx >> at >> bytes) c.chunks.push_back({at, bytes / 2});
  return c;
}

std::vector<std::int64_t> read_times(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::int64_t> t;
  long long v = 0;
  while (in >> v) t.push_back(v);
  return t;
}

int failures = 0;
void fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

void print(const Capture& c, const std::vector<Stretch>& all) {
  for (const Stretch& st : all)
    std::printf("sound at %.4f s (wall %.3f) for %.4f s, %.3f Hz, longest zero run %zu\n",
                st.first / RATE, c.wall_ns(st.first) / 1e9, st.seconds(), st.hz, st.longest_zeros);
}

void check_whole(const Stretch& st, const std::string& name) {
  if (st.longest_zeros > MAX_ZEROS)
    fail(name + " holds a run of " + std::to_string(st.longest_zeros) + " zero samples");
}

int tune(const Capture& c, const std::string& render, std::int64_t cut_ns) {
  const std::vector<float> ref = read_wav(render);
  if (ref.empty()) {
    fail(render + " is no 16-bit WAV file");
    return 1;
  }
  const std::vector<Stretch> got = tones::stretches(c.s, JOIN_GAP, QUIET);
  const std::vector<Stretch> want = tones::stretches(ref, JOIN_GAP, QUIET);
  std::size_t whole = 0;
  while (whole < got.size() && c.wall_ns(got[whole].first) < static_cast<double>(cut_ns)) ++whole;
  std::printf("%zu notes before the cut\n", whole);
  if (whole < 4) fail("fewer than four notes of the tune before the cut");
  if (whole > want.size()) fail("more notes before the cut than the tune has");
  for (std::size_t k = 0; k < whole && k < want.size(); ++k) {
    const Stretch &g = got[k], &w = want[k];
    const double place = (static_cast<double>(g.first) - static_cast<double>(got[0].first)) / RATE;
    const double wanted_place = (static_cast<double>(w.first) - want[0].first) / RATE;
    std::printf("note %zu: at %.4f s (render %.4f), %.4f s (%.4f), %.3f Hz (%.3f)\n", k, place,
                wanted_place, g.seconds(), w.seconds(), g.hz, w.hz);
    const std::string name = "note " + std::to_string(k);
    check_whole(g, name);
    if (std::abs(place - wanted_place) > LENGTH_TOLERANCE)
      fail(name + " starts " + std::to_string(place - wanted_place) + " s off the render");
    if (std::abs(g.seconds() - w.seconds()) > LENGTH_TOLERANCE)
      fail(name + " lasts " + std::to_string(g.seconds()) + " s, the render " +
           std::to_string(w.seconds()));
    if (std::abs(g.hz - w.hz) > PITCH_TOLERANCE)
      fail(name + " sounds at " + std::to_string(g.hz) + " Hz, the render " + std::to_string(w.hz));
  }
  return failures ? 1 : 0;
}

// The stretch that starts first after wall time `t`, or none.
const Stretch* after(const Capture& c, const std::vector<Stretch>& all, std::int64_t t) {
  for (const Stretch& st : all)
    if (c.wall_ns(st.first) > static_cast<double>(t)) return &st;
  return nullptr;
}

// The stretch that starts after times[k] and before the next time, or none (a failure, said).
const Stretch* tone_after(const Capture& c, const std::vector<Stretch>& all,
                          const std::vector<std::int64_t>& times, std::size_t k) {
  const Stretch* st = after(c, all, times[k]);
  if (!st || (k + 1 < times.size() && c.wall_ns(st->first) > times[k + 1])) {
    fail("tone " + std::to_string(k) + ": no sound followed");
    return nullptr;
  }
  return st;
}

int delays(const Capture& c, const std::vector<std::int64_t>& times, double hz, double shortest,
           double longest) {
  const std::vector<Stretch> all = tones::stretches(c.s, JOIN_GAP, QUIET);
  std::vector<double> ms;
  for (std::size_t k = 0; k < times.size(); ++k) {
    const std::string name = "tone " + std::to_string(k);
    const Stretch* st = tone_after(c, all, times, k);
    if (!st) continue;
    ms.push_back((c.wall_ns(st->first) - static_cast<double>(times[k])) / 1e6);
    std::printf("%s: after %.2f ms, %.4f s, %.3f Hz\n", name.c_str(), ms.back(), st->seconds(),
                st->hz);
    if (hz == 0) continue;
    check_whole(*st, name);
    if (std::abs(st->hz - hz) > PITCH_TOLERANCE)
      fail(name + " sounds at " + std::to_string(st->hz) + " Hz");
    if (st->seconds() < shortest - LENGTH_TOLERANCE || st->seconds() > longest + LENGTH_TOLERANCE)
      fail(name + " lasts " + std::to_string(st->seconds()) + " s");
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty())
    std::printf("delay: median %.2f ms, worst %.2f ms, best %.2f ms over %zu\n", ms[ms.size() / 2],
                ms.back(), ms.front(), ms.size());
  return failures ? 1 : 0;
}

// A note held through the program's stops: where its sound breaks off. The stop itself leaves a
// gap of about its length less what the device held; anything else is the program's doing.
int holes(const Capture& c, const std::vector<std::int64_t>& hold,
          const std::vector<std::int64_t>& stalls) {
  // Longer than a square's zero crossing and the wobble of a restarted note.
  constexpr std::size_t SHORTEST = static_cast<std::size_t>(0.001 * RATE);
  // A busy machine's device may run dry for a moment now and then; a reopening took 30 ms or more.
  constexpr double STRAY_MS = 20;
  // The stop's gap begins once the device has played what it held, and may end late by as much
  // as the device takes to start again.
  constexpr double LEAD_MS = 100, OVER_MS = 40;
  if (hold.size() != 2 || stalls.empty() || stalls.size() % 2 != 0) {
    fail("HOLD needs two times and STALLS pairs of them");
    return 1;
  }
  std::size_t from = 0;
  while (from < c.s.size() &&
         (c.wall_ns(from) < static_cast<double>(hold[0]) || std::abs(c.s[from]) <= QUIET))
    ++from;
  std::size_t to = from;
  for (std::size_t i = from; i < c.s.size() && c.wall_ns(i) < static_cast<double>(hold[1]); ++i)
    if (std::abs(c.s[i]) > QUIET) to = i + 1;
  if (to <= from + static_cast<std::size_t>(0.5 * RATE)) {
    fail("the held note did not sound for half a second");
    return 1;
  }
  std::printf("held note from %.3f to %.3f s of the recording\n", from / RATE, to / RATE);
  std::vector<int> at_stall(stalls.size() / 2, 0);
  for (std::size_t i = from; i < to;) {
    if (std::abs(c.s[i]) > QUIET) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    while (i < to && std::abs(c.s[i]) <= QUIET) ++i;
    if (i - first < SHORTEST) continue;
    const double begins = c.wall_ns(first), ms = static_cast<double>(i - first) * 1000 / RATE;
    std::size_t k = 0;
    while (k < at_stall.size() &&
           !(begins >= static_cast<double>(stalls[2 * k]) &&
             begins <= static_cast<double>(stalls[2 * k + 1]) + LEAD_MS * 1e6))
      ++k;
    if (k == at_stall.size()) {
      std::printf("hole at %.3f s: %.1f ms, at no stop\n", first / RATE, ms);
      if (ms >= STRAY_MS) fail("a hole of " + std::to_string(ms) + " ms away from any stop");
      continue;
    }
    const double stopped = static_cast<double>(stalls[2 * k + 1] - stalls[2 * k]) / 1e6;
    std::printf("hole at %.3f s: %.1f ms, at stop %zu of %.1f ms\n", first / RATE, ms, k, stopped);
    if (++at_stall[k] > 1 && ms >= STRAY_MS) fail("a second hole at stop " + std::to_string(k));
    if (ms > stopped + OVER_MS)
      fail("the hole at stop " + std::to_string(k) + " lasts " + std::to_string(ms) + " ms");
  }
  return failures ? 1 : 0;
}

// Where the tone after each time starts, counted from the first chunk (a period of the server)
// that begins after it.
int periods(const Capture& c, const std::vector<std::int64_t>& times, double most) {
  const std::vector<Stretch> all = tones::stretches(c.s, JOIN_GAP, QUIET);
  std::vector<double> counted;
  for (std::size_t k = 0; k < times.size(); ++k) {
    const std::string name = "tone " + std::to_string(k);
    const Stretch* st = tone_after(c, all, times, k);
    if (!st) continue;
    // The chunk that begins first after the time, and its length.
    std::uint64_t begins = 0, length = 0;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const std::uint64_t from = i ? c.chunks[i - 1].end : 0;
      const double starts = static_cast<double>(c.chunks[i].arrival_ns) -
                            static_cast<double>(c.chunks[i].end - from) * 1e9 / RATE;
      if (starts >= static_cast<double>(times[k])) {
        begins = from;
        length = c.chunks[i].end - from;
        break;
      }
    }
    if (length == 0 || st->first < begins) {
      fail(name + ": no period begins between the time and the tone");
      continue;
    }
    counted.push_back(static_cast<double>(st->first - begins) / static_cast<double>(length));
    std::printf("%s: %.2f periods of %llu frames into the first period after it\n", name.c_str(),
                counted.back(), static_cast<unsigned long long>(length));
    if (counted.back() >= most)
      fail(name + " starts " + std::to_string(counted.back()) + " periods in");
  }
  std::sort(counted.begin(), counted.end());
  if (!counted.empty())
    std::printf("periods: median %.2f, worst %.2f, best %.2f over %zu\n",
                counted[counted.size() / 2], counted.back(), counted.front(), counted.size());
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc >= 3 ? argv[1] : "";
  if (what == "list" && argc == 3) {
    const Capture c = read_capture(argv[2]);
    print(c, tones::stretches(c.s, JOIN_GAP, QUIET));
    return 0;
  }
  if (what == "tune" && argc == 5) return tune(read_capture(argv[2]), argv[3], std::stoll(argv[4]));
  if (what == "tones" && argc == 7)
    return delays(read_capture(argv[2]), read_times(argv[3]), std::stod(argv[4]),
                  std::stod(argv[5]), std::stod(argv[6]));
  if (what == "delays" && argc == 4)
    return delays(read_capture(argv[2]), read_times(argv[3]), 0, 0, 0);
  if (what == "holes" && argc == 5)
    return holes(read_capture(argv[2]), read_times(argv[3]), read_times(argv[4]));
  if (what == "periods" && argc == 5)
    return periods(read_capture(argv[2]), read_times(argv[3]), std::stod(argv[4]));
  std::fprintf(stderr,
               "usage: capture_check list CAPTURE | tune CAPTURE RENDER.wav CUT_NS |\n"
               "       tones CAPTURE TIMES HZ MIN MAX | delays CAPTURE TIMES |\n"
               "       holes CAPTURE HOLD STALLS | periods CAPTURE TIMES MOST\n");
  return 2;
}
