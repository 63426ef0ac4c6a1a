// The speaker's stream on a device of a real-time graph (PipeWire's, JACK's), on a clock the test
// moves: a period at a time on the dot, each pull saying what the graph holds after the stream
// (its own pipeline, not only frames it was given) and how far its timing may be off. No device,
// thread or sleep.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/speaker_stream.h"
#include "tests/stream_samples.h"

namespace cgapiano::audio {
namespace {

using namespace stream_samples;

constexpr pc::Nanos MS = 1'000'000;
constexpr int PERIOD = 128;
constexpr std::uint32_t A4 = 3025, C5 = 2267;

// The graph calls once a period, exactly on time; `held` frames are between the stream and the
// device, whatever the stream has given it.
struct GraphDevice {
  SpeakerStream& stream;
  int held;
  pc::Nanos now = 0;
  std::vector<float> heard = {};

  Pulled pull(bool began = false) {
    std::vector<float> buffer(PERIOD);
    Pull p;
    p.frames = PERIOD;
    p.held = held;
    p.began = began;
    const Pulled got = stream.pull(now, p, buffer.data(), PERIOD);
    // What the stream does not write, the device plays as silence.
    heard.insert(heard.end(), buffer.begin(), buffer.begin() + got.frames);
    heard.insert(heard.end(), static_cast<std::size_t>(PERIOD - got.frames), 0.0f);
    now += static_cast<pc::Nanos>(PERIOD) * 1'000'000'000 / RATE;
    return got;
  }
  void run_until(pc::Nanos t) {
    while (now < t) pull();
  }
};

SpeakerStream::Format graph(int held, std::int64_t jitter) {
  SpeakerStream::Format f;
  f.rate = RATE;
  f.period = PERIOD;
  f.latency = PERIOD + held;
  f.jitter = jitter;
  f.says_held = true;
  f.can_rest = true;
  return f;
}

struct Case {
  const char* name;
  int held;             // the graph's own pipeline: a null sink's 0, JACK's dummy driver's 256
  std::int64_t jitter;  // as the device says it, or -1
  std::int64_t margin;  // what the stream allows beyond the device's latency for it
};

class StreamOnAGraph : public testing::TestWithParam<Case> {};

// A change made between two cycles lands the device's latency and the jitter it says after the
// sample heard when it was made: a period and the jitter after where the graph's clock was then,
// whatever the graph holds. A device that does not say its jitter gets the stream's own 2 ms.
TEST_P(StreamOnAGraph, AChangeLandsAPeriodAndTheJitterSaidAfterTheFramesWrittenNext) {
  const Case& c = GetParam();
  auto stream = std::make_unique<SpeakerStream>();
  stream->start(graph(c.held, c.jitter), SpeakerStream::Start::FIRST);
  GraphDevice device{*stream, c.held};
  device.run_until(100 * MS);
  const pc::Nanos on = device.now + 300'000, off = on + 100 * MS;
  stream->give(on, A4);
  stream->give(off, 0);
  device.run_until(on + 300 * MS);
  const int start = first_sound(device.heard);
  // The graph's pipeline is the same for every frame: it moves none of them against another.
  EXPECT_EQ(start, sample(on) + PERIOD + c.margin);
  EXPECT_NEAR(first_silence(device.heard, static_cast<std::size_t>(start)) - start,
              sample(off) - sample(on), 1);
  EXPECT_EQ(stream->late_changes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Graphs, StreamOnAGraph,
                         testing::Values(Case{"null_sink_says_half_a_ms", 0, 24, 24},
                                         Case{"jack_dummy_says_half_a_ms", 256, 24, 24},
                                         Case{"says_nothing_of_its_jitter", 256, -1, 96},
                                         Case{"says_none", 0, 0, 0}),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// The start-up tune's notes, made before the device opened, on a graph that holds a pipeline of
// its own: tied by a pull that said it began, the stream would take the first frame as heard at
// once, `held` frames early, and bend the first notes as it followed the tie back. Tied once the
// frames heard are its own, every note starts and lasts as on the machine.
TEST(StreamOnAGraphAtItsStart, NotesMadeBeforeItOpenedKeepTheirPlacesWhenTiedByWhatItPlayed) {
  constexpr int HELD = 256;
  auto stream = std::make_unique<SpeakerStream>();
  struct Note {
    pc::Nanos on, off;
    std::uint32_t divisor;
  };
  const Note notes[] = {{0, 110 * MS, C5}, {165 * MS, 275 * MS, A4}, {330 * MS, 604 * MS, C5}};
  // The first is made before the device opens, the others as the machine plays them.
  stream->give(notes[0].on, notes[0].divisor);
  stream->give(notes[0].off, 0);
  stream->start(graph(HELD, 24), SpeakerStream::Start::FIRST);
  GraphDevice device{*stream, HELD};
  device.now = 80 * MS;  // opened beside the start, as a JACK client does
  for (const Note& n : notes) {
    device.run_until(n.on);
    if (&n == notes) continue;
    stream->give(n.on, n.divisor);
    device.run_until(n.off);
    stream->give(n.off, 0);
  }
  device.run_until(1000 * MS);
  int from = 0, first = -1;
  for (const Note& n : notes) {
    SCOPED_TRACE(n.on);
    const int start = first_sound(device.heard, static_cast<std::size_t>(from));
    ASSERT_GE(start, 0);
    if (first < 0) first = start;
    EXPECT_NEAR(start - first, sample(n.on), 1);
    const int end = first_silence(device.heard, static_cast<std::size_t>(start));
    EXPECT_NEAR(end - start, sample(n.off) - sample(n.on), 1);
    from = end;
  }
  EXPECT_EQ(stream->late_changes(), 0u);
}

// After a rest the graph's first cycle says it began: the clocks are tied at once, and a click
// that woke it sounds as soon as a click while it plays.
TEST(StreamOnAGraphAfterARest, TheFirstCycleAfterItSaysItBeganTiesAtOnce) {
  constexpr int HELD = 256;
  auto stream = std::make_unique<SpeakerStream>();
  stream->start(graph(HELD, 24), SpeakerStream::Start::FIRST);
  GraphDevice device{*stream, HELD};
  bool rested = false;
  while (!rested && device.now < 5000 * MS) rested = device.pull().rest;
  ASSERT_TRUE(rested) << "a silent speaker lets the device rest";
  device.now += 3000 * MS;  // the graph ran on without the stream
  const pc::Nanos on = device.now - 1 * MS;
  EXPECT_EQ(stream->give(on, A4), SpeakerStream::Given::WAKE);
  const std::size_t woke = device.heard.size();
  device.pull(true);
  device.run_until(device.now + 50 * MS);
  const int start = first_sound(device.heard, woke);
  ASSERT_GE(start, 0);
  // Made a millisecond before the cycle, it waits a period and the jitter, as while playing.
  EXPECT_EQ(start - static_cast<int>(woke), PERIOD + 24 - sample(1 * MS));
}

}  // namespace
}  // namespace cgapiano::audio
