// The speaker's stream against the devices it meets, on a clock the test moves: where changes
// land, how the clocks are tied, what happens after running dry, after a long quiet, on opening
// again, and the rest handshake. No device, thread or sleep: every time is given.
#include "audio/speaker_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/stream_samples.h"

namespace cgapiano::audio {
namespace {

using namespace stream_samples;

constexpr pc::Nanos MS = 1'000'000;
constexpr std::int64_t MARGIN = 96;  // the stream's own 2 ms beyond the device's latency
constexpr std::uint32_t A4 = 3025;

// A device that asks for `period` frames at a time and says nothing of what it holds, as SDL's
// callbacks do: 5 ms at a time, and as much again in its latency.
SpeakerStream::Format paced(int period = 240, bool may_run_dry = true) {
  SpeakerStream::Format f;
  f.rate = RATE;
  f.period = period;
  f.latency = period;
  f.may_run_dry = may_run_dry;
  return f;
}

// A server that says what it holds, takes writes over it and rests when asked, as PulseAudio.
constexpr int TIE = 96, LATENCY = 240, REQUEST = 1920, BUFFER = 4032;
SpeakerStream::Format server() {
  SpeakerStream::Format f;
  f.rate = RATE;
  f.period = TIE;
  f.latency = LATENCY;
  f.says_held = true;
  f.takes_back = true;
  f.can_rest = true;
  return f;
}

// The stream on a paced device: pull k comes at `start + k * period`, and all that was pulled is
// kept, so that a sample's index is its place in the renderer's clock.
struct PacedDevice {
  SpeakerStream& stream;
  pc::Nanos period_ns;
  int frames;
  pc::Nanos now = 0;
  std::vector<float> heard = {};
  std::vector<Pulled> pulls = {};

  Pulled pull() {
    std::vector<float> buffer(static_cast<std::size_t>(frames));
    Pull p;
    p.frames = frames;
    const Pulled got = stream.pull(now, p, buffer.data(), frames);
    EXPECT_EQ(got.frames, frames);
    EXPECT_EQ(got.back, 0) << "a device that does not say what it holds is never written over";
    heard.insert(heard.end(), buffer.begin(), buffer.begin() + got.frames);
    pulls.push_back(got);
    return got;
  }
  // Pulls at the pace until the machine's clock reaches `t`.
  void run_until(pc::Nanos t) {
    while (now < t) {
      pull();
      now += period_ns;
    }
  }
};

class StreamOnAPacedDevice : public testing::Test {
 protected:
  void SetUp() override { stream->start(paced(), SpeakerStream::Start::FIRST); }
  std::unique_ptr<SpeakerStream> stream = std::make_unique<SpeakerStream>();
  PacedDevice device{*stream, 5 * MS, 240};
};

// Tied once the pulls come at their pace, a change made between pulls lands the latency after
// the sample pulled when it was made, and a note lasts exactly as long as on the machine.
TEST_F(StreamOnAPacedDevice, ChangesLandTheLatencyAfterTheSamplePulledAndKeepTheirLength) {
  device.run_until(50 * MS);
  const pc::Nanos on = 52 * MS + 300'000, off = 152 * MS + 700'000;
  stream->give(on, A4);
  stream->give(off, 0);
  device.run_until(300 * MS);
  const int start = first_sound(device.heard);
  EXPECT_EQ(start, sample(on) + 240 + MARGIN);
  const int end = first_silence(device.heard, static_cast<std::size_t>(start));
  // The square's last half cycle may end on a zero crossing a sample early.
  EXPECT_NEAR(end - start, sample(off) - sample(on), 1);
  EXPECT_EQ(stream->late_changes(), 0u);
  EXPECT_TRUE(stream->played_all());
}

// SDL's ALSA driver first fills its buffer with callbacks back to back: the clocks are not tied in
// that burst, so the device's lead of three buffers is in the tie from the start and no note is
// bent while a wrong tie is corrected.
TEST_F(StreamOnAPacedDevice, CallbacksBackToBackTieNoClock) {
  for (int k = 0; k < 3; ++k) device.pull();  // at machine time 0, all three
  device.run_until(50 * MS);
  const pc::Nanos on = 60 * MS, off = 170 * MS;
  stream->give(on, A4);
  stream->give(off, 0);
  device.run_until(400 * MS);
  const int start = first_sound(device.heard);
  EXPECT_EQ(start, sample(on) + 3 * 240 + 240 + MARGIN);
  EXPECT_NEAR(first_silence(device.heard, static_cast<std::size_t>(start)) - start,
              sample(off) - sample(on), 1);
}

// A pull more than two periods after the last, once the device runs at its pace, means it ran
// dry: said on that pull alone. A file that only paces itself never runs dry.
TEST_F(StreamOnAPacedDevice, APullTooLateSaysItRanDryOnce) {
  device.run_until(50 * MS);
  EXPECT_EQ(stream->dry_runs(), 0u);
  device.now += 12 * MS;  // 17 ms after the last pull
  EXPECT_TRUE(device.pull().ran_dry);
  device.now += 5 * MS;
  EXPECT_FALSE(device.pull().ran_dry);
  EXPECT_EQ(stream->dry_runs(), 1u);

  auto file = std::make_unique<SpeakerStream>();
  file->start(paced(240, false), SpeakerStream::Start::FIRST);
  PacedDevice disk{*file, 5 * MS, 240};
  disk.run_until(50 * MS);
  disk.now += 30 * MS;
  EXPECT_FALSE(disk.pull().ran_dry);
  EXPECT_EQ(file->dry_runs(), 0u);
}

// A change that comes after its place was pulled starts at once, and every change after it comes
// 2 ms later; that is said once.
TEST_F(StreamOnAPacedDevice, AChangeTooLateForItsPlaceGrowsTheMarginAndIsSaidOnce) {
  device.run_until(100 * MS);
  stream->give(20 * MS, A4);  // its place was pulled long ago
  device.pull();
  EXPECT_EQ(stream->late_changes(), 1u);
  const SpeakerStream::News news = stream->news();
  EXPECT_TRUE(news.fell_behind);
  EXPECT_NEAR(news.latency_ms, 1000.0 * (240 + MARGIN + 96) / RATE, 1e-9);
  EXPECT_FALSE(stream->news().fell_behind) << "said twice";
  device.now += 5 * MS;
  const pc::Nanos on = device.now + 2 * MS;
  stream->give(device.now + 1 * MS, 0);
  stream->give(on, A4);  // a silence too short for the latency to come down
  device.run_until(device.now + 50 * MS);
  const int late = first_sound(device.heard);
  const int restart = first_sound(device.heard, first_silence(device.heard, late));
  EXPECT_EQ(restart, sample(on) + 240 + MARGIN + 96);
}

// The device opened after the machine started: the first note, made before it, comes whole and
// at once, the latency raised for it; after a silence of half a second it comes back down.
TEST(SpeakerStream, LatencyRaisedForTheFirstNoteComesBackDownAfterQuiet) {
  auto stream = std::make_unique<SpeakerStream>();
  stream->give(0, A4);  // the start-up tune's first note, before the device opened
  stream->give(110 * MS, 0);
  stream->give(700 * MS, A4);  // 0.59 s of silence later
  stream->give(800 * MS, 0);
  stream->start(paced(), SpeakerStream::Start::FIRST);
  PacedDevice device{*stream, 5 * MS, 240};
  device.now = 40 * MS;  // opened 40 ms after the machine started
  device.run_until(1000 * MS);
  const int first = first_sound(device.heard);
  // The fourth pull ties the clocks, and the note starts in it, whole.
  EXPECT_EQ(first, 3 * 240);
  const int end = first_silence(device.heard, static_cast<std::size_t>(first));
  EXPECT_NEAR(end - first, sample(110 * MS), 1);
  const int second = first_sound(device.heard, static_cast<std::size_t>(end));
  // Tied at the fourth pull (55 ms, sample 720 pulled), at the latency wanted again.
  EXPECT_EQ(second, sample(700 * MS) - sample(55 * MS) + 3 * 240 + 240 + MARGIN);
  EXPECT_EQ(stream->late_changes(), 0u);
}

// Opened again while the machine played on (after a loss): the note made meanwhile starts as soon
// as it can and keeps its length, and the note after it comes at its own time, not late by as
// long as the opening took.
TEST(SpeakerStream, OpenedAgainTheNoteMadeMeanwhileShiftsAloneNotTheLatency) {
  auto stream = std::make_unique<SpeakerStream>();
  stream->give(1000 * MS, A4);  // made while the device was opening again
  stream->give(1100 * MS, 0);
  stream->start(paced(), SpeakerStream::Start::AGAIN);
  PacedDevice device{*stream, 5 * MS, 240};
  device.now = 1200 * MS;
  device.run_until(1250 * MS);
  stream->give(1400 * MS, A4);
  stream->give(1500 * MS, 0);
  device.run_until(1700 * MS);
  const int first = first_sound(device.heard);
  EXPECT_EQ(first, 3 * 240);
  const int end = first_silence(device.heard, static_cast<std::size_t>(first));
  EXPECT_NEAR(end - first, sample(100 * MS), 1);
  const int second = first_sound(device.heard, static_cast<std::size_t>(end));
  // Tied at the fourth pull (1215 ms, sample 720 pulled), at the device's own latency.
  EXPECT_EQ(second, sample(1400 * MS) - sample(1215 * MS) + 3 * 240 + 240 + MARGIN);
  EXPECT_FALSE(stream->news().fell_behind) << "starting late is no news";
}

// Changes made before an opening began were meant for a device that failed: let go.
TEST(SpeakerStream, ChangesFromBeforeTheOpeningAreLetGo) {
  auto stream = std::make_unique<SpeakerStream>();
  stream->give(100 * MS, A4);
  stream->give(1250 * MS, A4);
  stream->start(paced(), SpeakerStream::Start::AGAIN, 1000 * MS);
  PacedDevice device{*stream, 5 * MS, 240};
  device.now = 1200 * MS;
  device.run_until(1240 * MS);
  EXPECT_EQ(first_sound(device.heard), -1) << "the stale note sounded";
  device.run_until(1300 * MS);
  EXPECT_GT(first_sound(device.heard), 0);
}

// Swapped for a larger device with no loss (grown after running dry): the note sounding goes on
// from where the old device stopped, with no gap in the stream.
TEST_F(StreamOnAPacedDevice, GrownTheToneSoundingGoesOn) {
  device.run_until(50 * MS);
  stream->give(55 * MS, A4);
  device.run_until(200 * MS);
  ASSERT_NE(device.heard.back(), 0.0f);
  stream->start(paced(480), SpeakerStream::Start::GROWN);
  PacedDevice larger{*stream, 10 * MS, 480};
  larger.now = device.now;
  larger.pull();
  EXPECT_EQ(first_silence(larger.heard, 0), -1) << "the tone stopped at the swap";
  stream->give(larger.now + 10 * MS, 0);
  larger.run_until(larger.now + 200 * MS);
  EXPECT_GT(first_silence(larger.heard, 0), 0) << "the stop was lost";
}

// With probes on, the tone after an input is timed from the input to the moment its first sample
// is handed to the device, once; a tone after no input, or with probes off, is not timed.
TEST(SpeakerStream, ProbesTimeAnInputToItsTonesFirstSampleHandedOver) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "probes on" : "probes off");
    auto stream = std::make_unique<SpeakerStream>();
    stream->set_probes(on);
    stream->start(paced(), SpeakerStream::Start::FIRST);
    PacedDevice device{*stream, 5 * MS, 240};
    device.run_until(50 * MS);
    const pc::Nanos input = 51 * MS, on_at = 52 * MS + 400'000;
    stream->note_input(input);
    stream->give(on_at, A4);
    stream->give(on_at + 100 * MS, 0);
    stream->give(on_at + 200 * MS, A4);  // no input before this one
    std::vector<double> timed;
    double expected = 0;
    while (device.now < 400 * MS) {
      const std::int64_t first = stream->position();
      device.pull();
      const SpeakerStream::News news = stream->news();
      const std::int64_t tone = sample(on_at) + 240 + MARGIN;
      if (tone >= first && tone < first + 240)
        expected = (static_cast<double>(device.now) + (tone - first) * 1e9 / RATE - input) / 1e6;
      if (news.probed) timed.push_back(news.input_to_sample_ms);
      device.now += 5 * MS;
    }
    if (!on) {
      EXPECT_TRUE(timed.empty());
      continue;
    }
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_NEAR(timed[0], expected, 1e-6);
  }
}

// A larger device takes over only where the speaker is silent: not while a tone sounds, nor while
// a tone waits in what was pulled, so that the step between what the two devices hold falls in a
// silence. The note after the swap comes whole on the larger device.
TEST_F(StreamOnAPacedDevice, SilentOnlyWhereNoToneSoundsOrWaits) {
  EXPECT_TRUE(stream->silent()) << "before any note";
  device.run_until(50 * MS);
  stream->give(55 * MS, A4);
  device.pull();
  EXPECT_FALSE(stream->silent()) << "the tone is yet to start";
  device.run_until(100 * MS);
  EXPECT_FALSE(stream->silent()) << "the tone sounds";
  // The stop lands inside the next pull, so that the speaker is silent from there.
  stream->give(device.now, 0);
  device.pull();
  device.now += 5 * MS;
  EXPECT_TRUE(stream->silent()) << "after the stop";

  stream->start(paced(480), SpeakerStream::Start::GROWN);
  PacedDevice larger{*stream, 10 * MS, 480};
  larger.now = device.now;
  larger.run_until(larger.now + 50 * MS);
  const pc::Nanos on = larger.now + 3 * MS;
  stream->give(on, A4);
  stream->give(on + 100 * MS, 0);
  larger.run_until(larger.now + 300 * MS);
  const int start = first_sound(larger.heard);
  ASSERT_GT(start, 0) << "the note after the swap did not sound";
  EXPECT_NEAR(first_silence(larger.heard, static_cast<std::size_t>(start)) - start,
              sample(100 * MS), 1);
  EXPECT_TRUE(stream->silent());
}

// Each frame's sample on every channel alike, whatever the device's channels.
TEST(SpeakerStream, EveryChannelOfAFrameSoundsAlike) {
  for (const int channels : {1, 2, 6}) {
    SCOPED_TRACE(channels);
    auto stream = std::make_unique<SpeakerStream>();
    SpeakerStream::Format f = paced();
    f.channels = channels;
    stream->start(f, SpeakerStream::Start::FIRST);
    stream->give(0, A4);
    bool sounded = false;
    std::vector<float> buffer(static_cast<std::size_t>(240 * channels) + 1, 7.0f);
    for (int k = 0; k < 10; ++k) {
      Pull p;
      p.frames = 240;
      ASSERT_EQ(stream->pull(k * 5 * MS, p, buffer.data(), 240).frames, 240);
      for (int i = 0; i < 240; ++i)
        for (int ch = 1; ch < channels; ++ch)
          ASSERT_EQ(buffer[static_cast<std::size_t>(i * channels + ch)],
                    buffer[static_cast<std::size_t>(i * channels)]);
      sounded = sounded || first_sound(buffer) >= 0;
      EXPECT_EQ(buffer.back(), 7.0f) << "written past the room it was given";
    }
    EXPECT_TRUE(sounded);
  }
}

// A server that says what it holds and takes writes over it: `stream` is all it was given, the
// first `played` of it gone to the sink.
struct Server {
  SpeakerStream& speaker;
  std::vector<float> stream = {};
  std::size_t played = 0;
  std::uint64_t dry_runs = 0;
  std::vector<float> chunk = std::vector<float>(16384);

  int held() const { return static_cast<int>(stream.size() - played); }
  // One request for `frames` at `now` (or, with -1, a write between requests): returns the pull.
  Pulled ask(pc::Nanos now, int frames, bool began = false) {
    Pull p;
    p.frames = std::max(frames, 0);
    p.held = frames < 0 ? -1 : held();
    p.between = frames < 0;
    p.began = began;
    p.dry_runs = dry_runs;
    const Pulled got = speaker.pull(now, p, chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_GE(got.back, 0);
    EXPECT_LE(got.back, got.frames);
    EXPECT_LE(static_cast<std::size_t>(got.back), stream.size() - played)
        << "wrote over the played";
    stream.resize(stream.size() - static_cast<std::size_t>(got.back));
    stream.insert(stream.end(), chunk.begin(), chunk.begin() + got.frames);
    return got;
  }
};

// A stream on such a server, which has made its first request: it fills the whole buffer before
// anything plays, so the clocks are not tied then.
class StreamOnAServerThatSaysWhatItHolds : public testing::Test {
 protected:
  void SetUp() override {
    stream->start(server(), SpeakerStream::Start::FIRST);
    pa.ask(0, BUFFER);
    ASSERT_EQ(pa.stream.size(), static_cast<std::size_t>(BUFFER)) << "more before it plays";
    ASSERT_EQ(first_sound(pa.stream), -1);
  }
  std::unique_ptr<SpeakerStream> stream = std::make_unique<SpeakerStream>();
  Server pa{*stream};
};

// From the next request on, a change lands the latency after the sample the server plays, not
// after the last one handed over.
TEST_F(StreamOnAServerThatSaysWhatItHolds, ToneStartsTheLatencyAfterTheSampleBeingPlayed) {
  pa.played = REQUEST;
  const pc::Nanos at = 40 * MS;  // the sink played the first request meanwhile
  stream->give(at, A4);
  pa.ask(at, REQUEST);
  // Playing at sample REQUEST when the clocks were tied at the change's own moment.
  EXPECT_EQ(first_sound(pa.stream), REQUEST + LATENCY + MARGIN);
  EXPECT_EQ(pa.stream.size(), static_cast<std::size_t>(BUFFER + REQUEST)) << "not as asked";
}

// The server's word that it began to play ties the clocks at once, not a request later: a note
// made before lands the latency after the first sample. Its word after running dry says nothing.
TEST_F(StreamOnAServerThatSaysWhatItHolds, ServerStartingTiesTheClocksAtOnce) {
  stream->give(2 * MS, A4);
  EXPECT_GT(pa.ask(2 * MS, 0, true).back, 0) << "what it holds not written over";
  EXPECT_EQ(first_sound(pa.stream), LATENCY + MARGIN);
  EXPECT_EQ(pa.stream.size(), static_cast<std::size_t>(BUFFER));
  stream->give(12 * MS, 0);
  pa.ask(12 * MS, -1);
  const std::vector<float> before = pa.stream;
  stream->give(22 * MS, A4);
  EXPECT_EQ(pa.ask(22 * MS, 0, true).frames, 0);
  EXPECT_EQ(pa.stream, before);
}

// Changes made between the server's requests write over what it holds from where they land: the
// note starts the latency after the sample heard and lasts exactly as long as on the machine,
// what came before is left as it was, and the server holds as much as before.
TEST_F(StreamOnAServerThatSaysWhatItHolds, ChangesBetweenRequestsWriteOverWhatItHolds) {
  pa.played = REQUEST;
  pa.ask(40 * MS, REQUEST);  // ties: sample REQUEST heard at 40 ms
  const std::size_t held = pa.stream.size();
  const pc::Nanos at = 45 * MS;
  stream->give(at, A4);
  EXPECT_GT(pa.ask(at, -1).back, 0) << "nothing written over";
  stream->give(at + 50 * MS, 0);
  EXPECT_GT(pa.ask(at + 1 * MS, -1).back, 0);
  EXPECT_EQ(pa.stream.size(), held);
  const int start = first_sound(pa.stream);
  EXPECT_EQ(start, REQUEST + sample(at - 40 * MS) + LATENCY + MARGIN);
  EXPECT_NEAR(first_silence(pa.stream, static_cast<std::size_t>(start)) - start, 2400, 1);
  EXPECT_EQ(first_sound(pa.stream, static_cast<std::size_t>(start) + 2400 + 2), -1);
  // A write with nothing new to say writes over nothing.
  EXPECT_EQ(pa.ask(at + 2 * MS, -1).back, 0);
}

// The server says it ran dry: said on the next request, once for each time; a growth in place
// that delays changes moves every change after it that much later.
TEST_F(StreamOnAServerThatSaysWhatItHolds, RunningDryIsSaidOnceAndGrowingDelaysLaterChanges) {
  pa.played = REQUEST;
  EXPECT_FALSE(pa.ask(40 * MS, REQUEST).ran_dry);
  pa.dry_runs = 2;
  pa.played += REQUEST;
  EXPECT_TRUE(pa.ask(80 * MS, REQUEST).ran_dry);
  EXPECT_EQ(stream->dry_runs(), 2u);
  pa.played += REQUEST;
  EXPECT_FALSE(pa.ask(120 * MS, REQUEST).ran_dry);
  stream->grew(480);
  stream->give(125 * MS, A4);
  pa.ask(125 * MS, -1);
  EXPECT_EQ(first_sound(pa.stream),
            3 * REQUEST + sample(125 * MS - 120 * MS) + LATENCY + MARGIN + 480);
}

// Two seconds of silence and the server is told to rest; a change then wakes it, once, and the
// clocks are tied afresh when it plays again, so the note lands whole the latency after it.
TEST_F(StreamOnAServerThatSaysWhatItHolds, RestsAfterSilenceAndAChangeWakesIt) {
  pc::Nanos now = 0;
  bool rested = false;
  for (int k = 1; k <= 60 && !rested; ++k) {
    now = static_cast<pc::Nanos>(k) * 40 * MS;
    pa.played += REQUEST;
    rested = pa.ask(now, REQUEST).rest;
  }
  ASSERT_TRUE(rested);
  EXPECT_GE(pa.stream.size(), 2u * RATE) << "rested before two seconds of silence";
  EXPECT_LT(pa.stream.size(), 2u * RATE + REQUEST);
  const pc::Nanos at = now + 500 * MS;
  EXPECT_EQ(stream->give(at, A4), SpeakerStream::Given::WAKE);
  EXPECT_EQ(stream->give(at + 100 * MS, 0), SpeakerStream::Given::QUEUED) << "woken twice";
  // Woken, the server drops what it held and asks for a whole buffer, then says it plays.
  pa.played = pa.stream.size();
  const std::size_t from = pa.stream.size();
  pa.ask(at + 1 * MS, BUFFER);
  EXPECT_EQ(first_sound(pa.stream, from), -1) << "tied before the server played again";
  const pc::Nanos tie = at + 2 * MS;
  pa.ask(tie, 0, true);
  pa.played += REQUEST;
  pa.ask(tie + 40 * MS, REQUEST);
  const int start = first_sound(pa.stream, from);
  EXPECT_EQ(start, static_cast<int>(from) + LATENCY + MARGIN + (sample(at) - sample(tie)));
  EXPECT_NEAR(first_silence(pa.stream, static_cast<std::size_t>(start)) - start, sample(100 * MS),
              1);
}

// A change that comes before the rest is decided keeps the server playing: no rest, no wake.
TEST_F(StreamOnAServerThatSaysWhatItHolds, AChangeBeforeTheRestKeepsItPlaying) {
  pc::Nanos now = 0;
  while (pa.stream.size() + REQUEST < 2u * RATE) {
    now += 40 * MS;
    pa.played += REQUEST;
    ASSERT_FALSE(pa.ask(now, REQUEST).rest);
  }
  EXPECT_EQ(stream->give(now + 100 * MS, A4), SpeakerStream::Given::QUEUED);
  pa.played += REQUEST;
  EXPECT_FALSE(pa.ask(now + 40 * MS, REQUEST).rest);
  EXPECT_EQ(stream->give(now + 200 * MS, 0), SpeakerStream::Given::QUEUED);
}

}  // namespace
}  // namespace cgapiano::audio
