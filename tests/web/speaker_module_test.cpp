// The page's speaker module (host/web/speaker_wasm.cpp), built natively: its readings of the
// page's clock against the context's, taken up only where they bend no note, and the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
int speaker_start(unsigned sample_rate, double buffer_s);
void speaker_clock(double context_s, double machine_ms);
int speaker_give(double at_ms, unsigned divisor);
float* speaker_pull(double frame, int n);
int speaker_resting();
double speaker_position();
int speaker_placed();
double speaker_placed_sample(int k);
double speaker_machine_ms(double frame);
double speaker_hz(unsigned divisor);
double speaker_level(unsigned divisor);
}

namespace {

constexpr unsigned RATE = 48000;
constexpr double BUFFER_S = 0.01;
// The message's lead and the context's buffer: the lead already allows for when the render
// quantum runs, so the stream adds no margin of its own for the page.
constexpr double LATENCY_MS = 6 + 10;
constexpr int QUANTUM = 128;

// The context, whose frame 0 is rendered at machine time `origin_ms`; every sample kept.
struct Context {
  double origin_ms;
  double frame = 0;
  std::vector<float> heard = {};

  double context_s() const { return frame / RATE; }
  double machine_ms() const { return origin_ms + frame * 1000.0 / RATE; }
  // The page's reading now, `error_ms` off (the context's clock moves in bursts).
  void read(double error_ms = 0) { speaker_clock(context_s(), machine_ms() + error_ms); }
  void render(double ms) {
    for (const double end = frame + ms * RATE / 1000; frame < end; frame += QUANTUM) {
      const float* out = speaker_pull(frame, QUANTUM);
      ASSERT_NE(out, nullptr);
      heard.insert(heard.end(), out, out + QUANTUM);
    }
  }
  std::size_t index(double ms) const {
    return static_cast<std::size_t>(std::max(0.0, std::round((ms - origin_ms) * RATE / 1000)));
  }
  double ms(std::size_t i) const { return origin_ms + static_cast<double>(i) * 1000.0 / RATE; }
  // Machine time of the first sound, or silence, from `from_ms` on, or -1; by the context's
  // origin now, so only what came since it last moved.
  double sound_from(double from_ms) const {
    for (std::size_t i = index(from_ms); i < heard.size(); ++i)
      if (heard[i] != 0.0f) return ms(i);
    return -1;
  }
  double silence_from(double from_ms) const {
    for (std::size_t i = index(from_ms); i < heard.size(); ++i)
      if (heard[i] == 0.0f) return ms(i);
    return -1;
  }
};

TEST(SpeakerModule, AChangeLandsItsLatencyAfterItWasMadeByThePagesReading) {
  ASSERT_EQ(speaker_start(RATE, BUFFER_S), 1);
  Context c{250};
  c.render(20);  // no reading yet: silence
  c.read();
  const double at = c.machine_ms() + 1;
  EXPECT_EQ(speaker_give(at, 3025), 1);
  EXPECT_EQ(speaker_give(at + 100, 0), 1);
  c.render(200);
  EXPECT_NEAR(c.sound_from(0), at + LATENCY_MS, 1000.0 / RATE);
  EXPECT_NEAR(c.silence_from(at + LATENCY_MS) - (at + LATENCY_MS), 100, 2000.0 / RATE);
}

// Readings that come with the changes of a tune jitter with the context's bursts: none is taken
// up while notes sound, so each note keeps its length; after half a second of silence the next
// one is, and a click lands its latency after it by that reading.
TEST(SpeakerModule, ReadingsAreTakenUpOnlyAfterASilence) {
  ASSERT_EQ(speaker_start(RATE, BUFFER_S), 1);
  Context c{100};
  c.read();
  c.render(10);
  std::vector<double> starts;
  for (int k = 0; k < 8; ++k) {
    const double on = c.machine_ms() + 1;
    c.read(k % 2 ? 4 : -4);  // a burst ahead, then behind
    speaker_give(on, 2267);
    c.read(k % 2 ? -4 : 4);
    speaker_give(on + 50, 40);  // the tune's silent rest tone
    c.render(100);
    starts.push_back(on);
  }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    SCOPED_TRACE(k);
    const double start = c.sound_from(starts[k]);
    EXPECT_NEAR(start, starts[k] + LATENCY_MS, 1000.0 / RATE);
    EXPECT_NEAR(c.silence_from(start) - start, 50, 2000.0 / RATE);
  }
  // The context lost 30 ms against the page's clock meanwhile; silence, then a click.
  speaker_give(c.machine_ms(), 0);
  c.render(600);
  c.origin_ms += 30;
  c.read();
  const double click = c.machine_ms() + 1;
  speaker_give(click, 3025);
  c.render(50);
  EXPECT_NEAR(c.sound_from(click), click + LATENCY_MS, 1000.0 / RATE);
  EXPECT_NEAR(speaker_machine_ms(c.frame), c.machine_ms(), 1e-6) << "not the reading taken up";
}

// Ten seconds of silence and the module says the context may rest; the next change says to wake
// it, and lands whole the latency after it by the reading that came with it.
TEST(SpeakerModule, RestsAfterTenSecondsOfSilenceAndAChangeWakesIt) {
  ASSERT_EQ(speaker_start(RATE, BUFFER_S), 1);
  Context c{0};
  c.read();
  c.render(9900);
  EXPECT_EQ(speaker_resting(), 0);
  c.render(200);
  EXPECT_EQ(speaker_resting(), 1);
  // Suspended: the context's clock stood still for 5 s.
  c.origin_ms += 5000;
  c.read();
  const double at = c.machine_ms() + 1;
  EXPECT_EQ(speaker_give(at, 3025), 2);
  EXPECT_EQ(speaker_give(at + 50, 0), 1);
  c.render(100);
  EXPECT_EQ(speaker_resting(), 0);
  EXPECT_NEAR(c.sound_from(at), at + LATENCY_MS, 1000.0 / RATE);
}

TEST(SpeakerModule, ToneAndLevelForThePagesLog) {
  ASSERT_EQ(speaker_start(RATE, BUFFER_S), 1);
  EXPECT_EQ(speaker_hz(3025), 1193182.0 / 3025);
  EXPECT_EQ(speaker_level(3025), 0.25);
  EXPECT_GT(speaker_hz(40), 20000);
  EXPECT_EQ(speaker_level(40), 0.0) << "a rest is silent";
  EXPECT_EQ(speaker_hz(0), 0.0);
  EXPECT_EQ(speaker_level(0), 0.0);
}

TEST(SpeakerModule, RefusesWhatIsNoChangeOrNoContext) {
  EXPECT_EQ(speaker_start(0, BUFFER_S), 0);
  EXPECT_EQ(speaker_start(RATE, -1), 0);
  ASSERT_EQ(speaker_start(RATE, BUFFER_S), 1);
  EXPECT_EQ(speaker_give(-1, 3025), 0);
  EXPECT_EQ(speaker_give(std::nan(""), 3025), 0);
  EXPECT_EQ(speaker_give(10, 70000), 0);
  EXPECT_EQ(speaker_pull(0, 0), nullptr);
  EXPECT_EQ(speaker_pull(0, 100000), nullptr);
  EXPECT_EQ(speaker_pull(-5, 128), nullptr);
  speaker_clock(std::nan(""), 0);  // ignored
  EXPECT_EQ(speaker_machine_ms(0), -1) << "a reading that is no number was taken";
}

}  // namespace
