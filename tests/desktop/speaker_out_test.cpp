// The speaker's device callback handed buffers of other lengths than it was opened for, as SDL's
// drivers do: it writes exactly the bytes it was given, whole frames of sound and silence in a
// part frame, on every channel alike.
#include "host/sdl/speaker_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// A server that says what it still holds: the first request fills its buffer before anything
// plays, so no change is placed then; from the next on, a change lands the latency after the
// sample the server plays, not after the last one handed over.
TEST(SpeakerOutOnAServerThatSaysWhatItHolds, ToneStartsTheLatencyAfterTheSampleBeingPlayed) {
  constexpr int BUFFER = 384, REQUEST = 96, LATENCY = BUFFER + 96;
  SpeakerOut out(Clock::now(), false);
  out.prepare(48000, REQUEST, LATENCY);
  out.change(0, 3025);  // A4, at once
  std::vector<float> heard;
  std::vector<float> chunk(BUFFER);
  SpeakerOut::pulse_render(&out, chunk.data(), BUFFER, 0);
  heard.insert(heard.end(), chunk.begin(), chunk.end());
  for (int k = 0; k < 10; ++k) {
    SpeakerOut::pulse_render(&out, chunk.data(), REQUEST, BUFFER - REQUEST);
    heard.insert(heard.end(), chunk.begin(), chunk.begin() + REQUEST);
  }
  const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0.0f; });
  ASSERT_NE(first, heard.end()) << "the tone never sounded";
  // Playing at sample REQUEST when the clocks were tied (the server held the rest); the
  // microseconds the test itself takes move it a sample or so.
  const auto at = static_cast<int>(first - heard.begin());
  EXPECT_NEAR(at, REQUEST + LATENCY, 24);
}

}  // namespace
}  // namespace cgapiano::sdl
