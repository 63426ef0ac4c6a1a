// The speaker's device callback handed buffers of other lengths than it was opened for, as SDL's
// drivers do: it writes exactly the bytes it was given, whole frames of sound and silence in a
// part frame, on every channel alike. And the speaker on a server that says what it holds.
#include "host/sdl/speaker_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace cgapiano::sdl {
namespace {

constexpr std::uint8_t GUARD = 0xA5;
constexpr std::size_t GUARD_BYTES = 64;

struct Case {
  const char* name;
  int channels;
  int len;  // bytes handed to the callback
};

class OddBuffers : public testing::TestWithParam<Case> {};

TEST_P(OddBuffers, WritesOnlyTheBytesItWasGivenAndSoundsOnEveryChannel) {
  const Case c = GetParam();
  SpeakerOut out(Clock::now(), false);
  SDL_AudioSpec got{};
  got.freq = 48000;
  got.format = AUDIO_F32SYS;
  got.channels = static_cast<Uint8>(c.channels);
  got.samples = 256;
  out.prepare(got);
  out.change(0, 3025);  // A4, from machine time 0
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.len) + GUARD_BYTES);
  bool sounded = false;
  // Enough buffers for the device to count as steady and for the tone to start: until it has,
  // about as far apart as a device's 5.3 ms ones, since buffers back to back are a device
  // filling up, which ties no clock.
  for (int k = 0; k < 40; ++k) {
    if (!sounded) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    std::memset(buffer.data(), GUARD, buffer.size());
    out.fill_device_buffer(buffer.data(), c.len);
    for (std::size_t i = static_cast<std::size_t>(c.len); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], GUARD) << "byte " << i << " past the buffer, call " << k;
    }
    const int frame = 4 * c.channels;
    const int whole = c.len / frame;
    for (int i = whole * frame; i < c.len; ++i) {
      ASSERT_EQ(buffer[i], 0) << "part frame byte " << i;
    }
    for (int f = 0; f < whole; ++f) {
      float first;
      std::memcpy(&first, &buffer[f * frame], 4);
      sounded = sounded || first != 0.0f;
      for (int ch = 1; ch < c.channels; ++ch) {
        ASSERT_EQ(std::memcmp(&buffer[f * frame], &buffer[f * frame + 4 * ch], 4), 0)
            << "frame " << f << " channel " << ch;
      }
    }
  }
  if (c.len >= 4 * c.channels) {
    EXPECT_TRUE(sounded) << "the tone never sounded";
  }
}

INSTANTIATE_TEST_SUITE_P(
    SpeakerOut, OddBuffers,
    testing::Values(Case{"as_asked_mono", 1, 1024}, Case{"larger_than_asked", 1, 4096},
                    Case{"smaller_than_asked", 1, 960}, Case{"stereo", 2, 2048},
                    Case{"six_channels_odd_frames", 6, 24 * 37}, Case{"part_frame", 2, 8 * 50 + 5},
                    Case{"less_than_a_frame", 2, 7}, Case{"huge", 1, 1 << 18}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace cgapiano::sdl

namespace cgapiano::sdl {
namespace {

// A server that says what it holds and takes writes over it: `stream` is all it was given, the
// first `played` of it gone to the sink.
struct Server {
  std::vector<float> stream;
  std::size_t played = 0;
  std::vector<float> chunk = std::vector<float>(16384);

  int queued() const { return static_cast<int>(stream.size() - played); }
  // One request for `frames` (or, with -1, a write between requests): returns how many frames
  // the speaker wrote over.
  int ask(SpeakerOut& out, int frames, bool started = false) {
    PulseOutput::Request r;
    r.frames = std::max(frames, 0);
    r.queued = frames < 0 ? -1 : queued();
    r.started = started;
    int back = 0;
    const int n =
        SpeakerOut::pulse_render(&out, chunk.data(), static_cast<int>(chunk.size()), r, &back);
    EXPECT_GE(back, 0);
    EXPECT_LE(back, n);
    EXPECT_LE(static_cast<std::size_t>(back), stream.size() - played) << "wrote over the played";
    stream.resize(stream.size() - static_cast<std::size_t>(back));
    stream.insert(stream.end(), chunk.begin(), chunk.begin() + n);
    return back;
  }
  int first_sound(std::size_t from = 0) const {
    for (std::size_t i = from; i < stream.size(); ++i)
      if (stream[i] != 0.0f) return static_cast<int>(i);
    return -1;
  }
  int first_silence(std::size_t from) const {
    for (std::size_t i = from; i < stream.size(); ++i)
      if (stream[i] == 0.0f) return static_cast<int>(i);
    return -1;
  }
};

// As the desktop asks of a server: 40 ms at a time, twice that and a little held, changes landing
// 10 ms after the sample heard.
constexpr int BUFFER = 4032, REQUEST = 1920, LATENCY = 480, TIE = 96;

// The machine's clock, started with the speaker. The clocks are tied at some moment of a request
// the test can only bracket, so where a change lands is checked within what that allows.
struct MachineClock {
  Clock::time_point origin = Clock::now();
  pc::Nanos now() const {
    return static_cast<pc::Nanos>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count());
  }
};

int samples_of(double ns) {
  return static_cast<int>(std::lround(ns * 48000 / 1e9));
}

// A change made at `at` lands the latency after the sample heard when the clocks were tied (some
// time between `t0` and `t1`, with `heard` then playing), moved by the time from then to `at`.
void expect_lands(int sample, int heard, pc::Nanos at, pc::Nanos t0, pc::Nanos t1) {
  const double a = static_cast<double>(at);
  EXPECT_GE(sample, heard + LATENCY + samples_of(a - static_cast<double>(t1)) - 2);
  EXPECT_LE(sample, heard + LATENCY + samples_of(a - static_cast<double>(t0)) + 2);
}

// A speaker prepared for such a server, which has made its first request: it fills the whole
// buffer before anything plays.
class SpeakerOutOnAServerThatSaysWhatItHolds : public testing::Test {
 protected:
  void SetUp() override {
    out.prepare(48000, TIE, LATENCY);
    server.ask(out, BUFFER);
  }
  const MachineClock machine;
  SpeakerOut out{machine.origin, false};
  Server server;
};

// The first request fills the server's buffer before anything plays, so the clocks are not tied
// then; from the next on, a change lands the latency after the sample the server plays, not
// after the last one handed over.
TEST_F(SpeakerOutOnAServerThatSaysWhatItHolds, ToneStartsTheLatencyAfterTheSampleBeingPlayed) {
  EXPECT_EQ(server.stream.size(), static_cast<std::size_t>(BUFFER)) << "more before it plays";
  server.played = REQUEST;
  const pc::Nanos at = machine.now();
  out.change(at, 3025);  // A4
  const pc::Nanos t0 = machine.now();
  server.ask(out, REQUEST);
  // Playing at sample REQUEST when the clocks were tied: the server held the rest.
  expect_lands(server.first_sound(), REQUEST, at, t0, machine.now());
  EXPECT_EQ(server.stream.size(), static_cast<std::size_t>(BUFFER + REQUEST)) << "not as asked";
}

// The server's word that it began to play ties the clocks at once, not a request later: a note
// made before lands the latency after the first sample. Its word after running dry says nothing.
TEST_F(SpeakerOutOnAServerThatSaysWhatItHolds, ServerStartingTiesTheClocksAtOnce) {
  const pc::Nanos at = machine.now();
  out.change(at, 3025);
  const pc::Nanos t0 = machine.now();
  EXPECT_GT(server.ask(out, 0, true), 0);
  expect_lands(server.first_sound(), 0, at, t0, machine.now());
  EXPECT_EQ(server.stream.size(), static_cast<std::size_t>(BUFFER));
  out.change(at + 10'000'000, 0);
  server.ask(out, -1);
  const auto before = server.stream;
  out.change(at + 20'000'000, 3025);
  EXPECT_EQ(server.ask(out, 0, true), 0);
  EXPECT_EQ(server.stream, before);
}

// Changes made between the server's requests write over what it holds from where they land:
// the note starts the latency after the sample heard and lasts exactly as long as on the
// machine, what came before is left as it was, and the server holds as much as before.
TEST_F(SpeakerOutOnAServerThatSaysWhatItHolds, ChangesBetweenRequestsWriteOverWhatItHolds) {
  server.played = REQUEST;
  const pc::Nanos t0 = machine.now();
  server.ask(out, REQUEST);
  const pc::Nanos t1 = machine.now();
  const std::size_t held = server.stream.size();
  ASSERT_GT(held, static_cast<std::size_t>(REQUEST + LATENCY + 2400));
  ASSERT_EQ(server.first_sound(), -1);

  const pc::Nanos at = machine.now();
  out.change(at, 3025);
  EXPECT_GT(server.ask(out, -1), 0) << "nothing written over";
  out.change(at + 50'000'000, 0);  // 50 ms later, on the machine's clock
  EXPECT_GT(server.ask(out, -1), 0);
  EXPECT_EQ(server.stream.size(), held);
  const int start = server.first_sound();
  ASSERT_GE(start, 0);
  expect_lands(start, REQUEST, at, t0, t1);
  // The square's last half cycle may end on a zero crossing a sample early.
  EXPECT_NEAR(server.first_silence(static_cast<std::size_t>(start)) - start, 2400, 2);
  EXPECT_EQ(server.first_sound(static_cast<std::size_t>(start) + 2400 + 2), -1);
  // A write with nothing new to say writes over nothing.
  EXPECT_EQ(server.ask(out, -1), 0);
}

}  // namespace
}  // namespace cgapiano::sdl
