// The speaker renderer: exact pitch and placement, silence above the audible band, little aliasing.
#include "audio/speaker_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "pc/ports.h"
#include "pc/timer.h"
#include "sound/tone.h"
#include "tests/test_host.h"

namespace cgapiano::audio {
namespace {

constexpr unsigned RATE = 48000;
constexpr std::uint64_t MS = 1000000;
constexpr std::uint64_t SECOND = 1000 * MS;

std::vector<float> tone(std::uint32_t divisor, std::uint64_t from_ns, std::uint64_t to_ns,
                        std::uint64_t end_ns) {
  const SpeakerChange changes[] = {{from_ns, divisor}, {to_ns, 0}};
  return render_timeline(changes, RATE, end_ns);
}

// Rising zero crossings, interpolated between samples, fitted to a straight line: the slope is
// the period. The fit spreads the few hundredths of a sample that each crossing may be off.
double measured_frequency(const std::vector<float>& s, std::size_t from, std::size_t to) {
  std::vector<double> times;
  for (std::size_t i = from + 1; i < to; ++i)
    if (s[i - 1] <= 0.0f && s[i] > 0.0f) times.push_back(i - 1 + s[i - 1] / (s[i - 1] - s[i]));
  const double n = static_cast<double>(times.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t k = 0; k < times.size(); ++k) {
    sx += k;
    sy += times[k];
    sxx += static_cast<double>(k) * k;
    sxy += k * times[k];
  }
  const double period = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return RATE / period;
}

TEST(SpeakerRenderer, PitchIsTheTimerClockOverTheDivisor) {
  // 18.2 Hz (the slowest), the piano's A4 and "q", a 1 kHz test tone, 5 kHz and just below 20 kHz.
  for (const std::uint32_t divisor : {65536u, 10160u, 3025u, 1193u, 239u, 60u}) {
    const std::vector<float> s = tone(divisor, 0, 3 * SECOND, 3 * SECOND);
    const double expected = static_cast<double>(pc::TIMER_HZ) / divisor;
    EXPECT_NEAR(measured_frequency(s, RATE / 2, s.size()), expected, 0.01) << divisor;
  }
}

struct Extent {
  std::size_t first = 0, last = 0;  // first and last sample that is not silent
};
Extent sounding_extent(const std::vector<float>& s) {
  Extent e;
  bool any = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0.0f) continue;
    if (!any) e.first = i;
    any = true;
    e.last = i;
  }
  return e;
}

TEST(SpeakerRenderer, NoteOfTicksLastsExactlyItsSamples) {
  // A tone played on the machine through the piano's own tone routine: its start and stop go
  // where the machine's clock put them, to the sample.
  for (const std::int16_t ticks : {1, 2, 5, 18}) {
    testing::TestHost host;
    host.clock = 12345678;
    testing::run_on_machine(host, [&] { play_tone(440, ticks); });
    ASSERT_EQ(host.speaker_log.size(), 2u);
    std::vector<SpeakerChange> changes;
    for (const auto& c : host.speaker_log) changes.push_back({c.at, c.divisor});
    const std::vector<float> s = render_timeline(changes, RATE, host.clock + 100 * MS);
    const Extent e = sounding_extent(s);
    const std::uint64_t start = sample_of(changes[0].at, RATE);
    const std::uint64_t stop = sample_of(changes[1].at, RATE);
    EXPECT_EQ(e.first, start) << ticks;
    EXPECT_EQ(e.last, stop) << ticks;  // the half step back to silence
    // The tone waits for the clock's hundredths: N ticks, give or take the tick it started in.
    const double tick_samples = pc::TICK_SECONDS * RATE;
    EXPECT_NEAR(static_cast<double>(stop - start), ticks * tick_samples, tick_samples) << ticks;
  }
}

TEST(SpeakerRenderer, SampleOfRoundsToTheNearestSample) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0}, {10416, 0}, {10417, 1}, {SECOND, RATE}, {3600 * SECOND + 20834, 3600ull * RATE + 1}};
  for (const auto& [ns, sample] : cases) EXPECT_EQ(sample_of(ns, RATE), sample) << ns;
}

// A melody of short notes, changes of pitch while sounding, and rests.
std::vector<std::pair<std::uint64_t, std::uint32_t>> melody() {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> m;
  std::uint64_t t = 37;
  for (std::uint32_t k = 0; k < 40; ++k) {
    m.push_back({t, 1000 + 97 * k});
    t += 211 + 53 * (k % 7);
    if (k % 3 == 0) {
      m.push_back({t, 1500 + 31 * k});  // a glide without stopping
      t += 97;
    }
    m.push_back({t, k % 4 == 0 ? 40u : 0u});
    t += k % 5;  // some notes follow at once
  }
  return m;
}

TEST(SpeakerRenderer, LateBurstsLandWhereChangesQueuedInAdvanceDo) {
  const auto m = melody();
  const std::size_t total = static_cast<std::size_t>(m.back().first + 1000);

  SpeakerRenderer early(RATE);
  for (const auto& [at, d] : m) ASSERT_TRUE(early.schedule(at, d));
  std::vector<float> reference(total);
  early.render(reference.data(), total);

  // A main thread that hands its changes over only every third buffer, in bursts, but still
  // ahead of the samples they belong to.
  constexpr std::size_t BUFFER = 256;
  SpeakerRenderer late(RATE);
  std::vector<float> out(total);
  std::size_t next = 0, buffers = 0;
  for (std::size_t at = 0; at < total; at += BUFFER, ++buffers) {
    if (buffers % 3 == 0)
      while (next < m.size() && m[next].first < at + 4 * BUFFER) {
        late.schedule(m[next].first, m[next].second);
        ++next;
      }
    late.render(out.data() + at, std::min(BUFFER, total - at));
  }
  EXPECT_EQ(late.late_changes(), 0u);
  EXPECT_EQ(out, reference);
}

// An output that renders far ahead and learns of each change only shortly before its sample goes
// back and renders again: it writes exactly what a renderer that knew every change in advance
// wrote, with no change late.
TEST(SpeakerRenderer, RenderingAgainAfterRewindingWritesWhatKnowingInAdvanceWould) {
  const auto m = melody();
  const std::size_t total = static_cast<std::size_t>(m.back().first + 1000);
  SpeakerRenderer known(RATE);
  for (const auto& [at, d] : m) ASSERT_TRUE(known.schedule(at, d));
  std::vector<float> reference(total);
  known.render(reference.data(), total);

  constexpr std::uint64_t AHEAD = 4800, NOTICE = 480;
  SpeakerRenderer r(RATE);
  std::vector<float> out(total + AHEAD);
  auto render_to = [&](std::uint64_t end) {
    const std::uint64_t from = r.position();
    if (end > from) r.render(out.data() + from, static_cast<std::size_t>(end - from));
  };
  std::size_t rewinds = 0;
  for (const auto& [at, d] : m) {
    // Time passes up to the notice: the output keeps its lead on it.
    const std::uint64_t now = at > NOTICE ? at - NOTICE : 0;
    render_to(std::max<std::uint64_t>(r.position(), now + AHEAD));
    const std::uint64_t ahead = r.position();
    const std::uint64_t from = r.rewind(at, now);
    ASSERT_LE(from, std::max<std::uint64_t>(at, now));
    rewinds += from < ahead;
    ASSERT_TRUE(r.schedule(at, d));
    render_to(ahead);
  }
  render_to(total);
  EXPECT_GT(rewinds, m.size() / 2);
  EXPECT_EQ(r.late_changes(), 0u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(total)),
            reference);
}

// Where a rewind goes: the last point at or before the sample, else the oldest kept at or after
// the earliest allowed, else nowhere.
TEST(SpeakerRenderer, RewindGoesToTheLastPointAllowed) {
  struct Case {
    const char* what;
    std::uint64_t rendered, sample, earliest, to;
  };
  constexpr std::uint64_t G = SpeakerRenderer::GRAIN;
  const std::uint64_t kept = G * SpeakerRenderer::POINTS;
  const Case cases[] = {
      {"between points", 1000, 500, 0, 448},
      {"on a point", 1000, 512, 0, 512},
      {"earliest after the sample", 1000, 500, 480, 512},
      {"no point at or after the earliest", 1000, 999, 999, 1000},
      {"not yet rendered", 1000, 1200, 0, 1000},
      {"older than the points kept", kept + 20 * G, 5 * G, 0, 20 * G},
      {"the oldest point kept", kept + 20 * G, 20 * G, 0, 20 * G},
      {"the points kept all before the earliest", kept + 20 * G, 5 * G, kept + 20 * G - 1,
       kept + 20 * G},
  };
  for (const Case& c : cases) {
    SpeakerRenderer r(RATE);
    std::vector<float> s(c.rendered);
    r.render(s.data(), s.size());
    EXPECT_EQ(r.rewind(c.sample, c.earliest), c.to) << c.what;
    EXPECT_EQ(r.position(), c.to) << c.what;
  }
}

TEST(SpeakerRenderer, ChangeAlreadyPastStartsAtOnceAndIsCounted) {
  SpeakerRenderer r(RATE);
  std::vector<float> s(1000);
  r.render(s.data(), 500);
  r.schedule(100, 3025);
  r.render(s.data() + 500, 500);
  EXPECT_EQ(r.late_changes(), 1u);
  EXPECT_EQ(s[499], 0.0f);
  EXPECT_EQ(s[500], LEVEL * 0.5f);  // the start's half step, at the first sample still to come
}

TEST(SpeakerRenderer, UltrasonicTonesAreSilent) {
  // The rest's 29.8 kHz and everything above 20 kHz, alone and in place of a note.
  for (const std::uint32_t divisor : {1u, 2u, 20u, 40u, 59u}) {
    const std::vector<float> alone = tone(divisor, 10 * MS, 500 * MS, 600 * MS);
    EXPECT_EQ(sounding_extent(alone).last, 0u) << divisor;
    EXPECT_EQ(alone[0], 0.0f);

    const SpeakerChange changes[] = {{10 * MS, 3025}, {100 * MS, divisor}, {300 * MS, 0}};
    const std::vector<float> s = render_timeline(changes, RATE, 400 * MS);
    EXPECT_EQ(sounding_extent(s).last, sample_of(100 * MS, RATE)) << divisor;
  }
  EXPECT_EQ(audible_frequency(60, RATE), static_cast<double>(pc::TIMER_HZ) / 60);
  EXPECT_EQ(audible_frequency(60, 22050), 0.0);  // beyond what that rate can carry
}

TEST(SpeakerRenderer, LevelIsNearMinus12dBFS) {
  for (const std::uint32_t divisor : {65536u, 10160u, 3025u, 239u}) {
    const std::vector<float> s = tone(divisor, 0, SECOND, SECOND);
    float peak = 0;
    double sum = 0;
    for (const float v : s) {
      peak = std::max(peak, std::abs(v));
      sum += static_cast<double>(v) * v;
    }
    EXPECT_NEAR(20 * std::log10(peak), -12.0, 0.5) << divisor;
    EXPECT_NEAR(10 * std::log10(sum / s.size()), -12.0, 1.0) << divisor;
  }
}

// The largest step between neighbouring samples inside [from, to).
float largest_step(const std::vector<float>& s, std::size_t from, std::size_t to) {
  float step = 0;
  for (std::size_t i = from + 1; i < to; ++i) step = std::max(step, std::abs(s[i] - s[i - 1]));
  return step;
}

TEST(SpeakerRenderer, StartStopAndGlideAddNoStepOfTheirOwn) {
  // A low tone: its own edges are far apart, so any other jump stands out.
  const std::uint64_t start = sample_of(10 * MS, RATE), glide = sample_of(200 * MS, RATE);
  const SpeakerChange changes[] = {{10 * MS, 65536}, {200 * MS, 50000}, {500 * MS, 0}};
  const std::vector<float> s = render_timeline(changes, RATE, 600 * MS);
  const std::uint64_t stop = sample_of(500 * MS, RATE);
  EXPECT_LE(largest_step(s, start - 2, start + 3), LEVEL * 0.5f + 1e-6f);
  EXPECT_LE(largest_step(s, stop - 2, stop + 3), LEVEL * 0.5f + 1e-6f);
  // Across the change of pitch the wave goes on where it was: no sample-to-sample jump at all.
  EXPECT_LT(largest_step(s, glide - 3, glide + 3), 1e-6f);
}

// Power spectrum (Blackman-Harris window) of `n` samples, n a power of two.
std::vector<double> spectrum(const std::vector<float>& s, std::size_t from, std::size_t n) {
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2 * std::numbers::pi * i / (n - 1);
    const double w =
        0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    a[i] = s[from + i] * w;
  }
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / len);
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> power(n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) power[i] = std::norm(a[i]);
  return power;
}

// The strongest component in the audible band that is not a harmonic of `f`, in dB below the
// fundamental: energy folded back from above the sample rate's limit.
double worst_alias_db(const std::vector<float>& s, double f) {
  constexpr std::size_t N = 32768;
  const std::vector<double> p = spectrum(s, 4096, N);
  const double bin_hz = static_cast<double>(RATE) / N;
  const auto near_harmonic = [&](std::size_t bin) {
    const double hz = bin * bin_hz;
    const double k = std::round(hz / f);
    return k >= 1 && std::abs(hz - k * f) < 6 * bin_hz;
  };
  const double fundamental = p[static_cast<std::size_t>(std::round(f / bin_hz))];
  double worst = 0;
  for (std::size_t bin = static_cast<std::size_t>(20 / bin_hz); bin * bin_hz < 20000; ++bin)
    if (!near_harmonic(bin)) worst = std::max(worst, p[bin]);
  return 10 * std::log10(worst / fundamental);
}

TEST(SpeakerRenderer, AliasingStaysFarBelowTheTone) {
  // Against a naive square of the same pitch, which folds its upper harmonics back loudly. The
  // two-sample step leaves its folded harmonics 33-41 dB down at these pitches (the piano's top
  // note is 7.1 kHz); a naive square's are 14-28 dB down.
  for (const std::uint32_t divisor : {1000u, 239u, 168u}) {
    const double f = static_cast<double>(pc::TIMER_HZ) / divisor;
    const std::vector<float> s = tone(divisor, 0, SECOND, SECOND);
    std::vector<float> naive(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
      naive[i] = std::fmod(i * f / RATE, 1.0) < 0.5 ? LEVEL : -LEVEL;
    const double blep = worst_alias_db(s, f), plain = worst_alias_db(naive, f);
    EXPECT_LT(blep, -30.0) << divisor;
    EXPECT_LT(blep, plain - 10.0) << divisor;
  }
}

}  // namespace
}  // namespace cgapiano::audio
