// The table of outputs, chosen by the environment; a callback's buffer of the lengths drivers
// hand over; and what the PulseAudio client asks a server to keep, without a server.
#include "host/audio/outputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/audio/device_buffer.h"

#if CGAPIANO_OUTPUT_PULSEAUDIO
#include "host/audio/pulse_output.h"
#endif

namespace cgapiano::out {
namespace {

std::unique_ptr<Output> none() {
  return nullptr;
}

// A table as a build might have it: two servers of our own and SDL's drivers for the rest.
const OutputRow PIPE{"pipewire", "pipewire", &none};
const OutputRow PULSE{"pulseaudio", "pulseaudio pulse", &none};
const OutputRow SDL{"sdl", "*", &none};
const OutputRow* const TABLE[] = {&PIPE, &PULSE, &SDL};

std::vector<std::string> names(const std::vector<const OutputRow*>& rows) {
  std::vector<std::string> out;
  for (const OutputRow* r : rows) out.emplace_back(r->name);
  return out;
}

struct Choice {
  const char* name;
  const char* forced;      // CGAPIANO_AUDIO
  const char* sdl_driver;  // SDL_AUDIODRIVER
  std::vector<std::string> tried;
  std::string unknown;
};

class ChoosingAnOutput : public testing::TestWithParam<Choice> {};

TEST_P(ChoosingAnOutput, TriesTheRowsTheEnvironmentNamesInOrder) {
  const Choice& c = GetParam();
  std::string unknown = "left over";
  EXPECT_EQ(names(choose(TABLE, c.forced, c.sdl_driver, unknown)), c.tried);
  EXPECT_EQ(unknown, c.unknown);
}

const std::vector<std::string> ALL = {"pipewire", "pulseaudio", "sdl"};

INSTANTIATE_TEST_SUITE_P(
    Outputs, ChoosingAnOutput,
    testing::Values(
        Choice{"nothing_set_every_row", nullptr, nullptr, ALL, ""},
        Choice{"empty_is_unset", "", "", ALL, ""},
        Choice{"forced_one", "pulseaudio", nullptr, {"pulseaudio"}, ""},
        Choice{"forced_beats_sdl", "sdl", "pulseaudio", {"sdl"}, ""},
        Choice{"forced_several_in_its_order", "sdl,pipewire", nullptr, {"sdl", "pipewire"}, ""},
        Choice{"forced_twice_tried_once", "sdl, sdl", nullptr, {"sdl"}, ""},
        Choice{"forced_unknown_said", "jack,pulseaudio", nullptr, {"pulseaudio"}, "jack"},
        Choice{"forced_nothing_known_every_row", "jack oss", nullptr, ALL, "jack oss"},
        Choice{"sdl_word_of_our_own", nullptr, "pulseaudio", {"pulseaudio"}, ""},
        Choice{"sdl_other_word_for_it", nullptr, "pulse", {"pulseaudio"}, ""},
        Choice{"sdl_first_of_its_list", nullptr, "pipewire,alsa", {"pipewire"}, ""},
        Choice{"sdl_driver_nobody_else_takes", nullptr, "alsa", {"sdl"}, ""},
        Choice{"sdl_word_in_part_is_not_it", nullptr, "pulseaudi", {"sdl"}, ""}),
    [](const testing::TestParamInfo<Choice>& i) { return std::string(i.param.name); });

// Every row built here is named, answers CGAPIANO_AUDIO by its name alone, and makes an output.
TEST(Outputs, EveryRowBuiltHereIsForcedByItsNameAndMakesAnOutput) {
  ASSERT_FALSE(outputs().empty());
  for (const OutputRow* row : outputs()) {
    SCOPED_TRACE(std::string(row->name));
    std::string unknown;
    const std::string name(row->name);
    const std::vector<const OutputRow*> chosen = choose(outputs(), name.c_str(), nullptr, unknown);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front(), row);
    EXPECT_NE(row->make(), nullptr);
  }
}

// A speaker whose every sample is a frame's own number, for a buffer's bytes to be read back.
struct NumberedFeed final : Feed {
  audio::Pulled pull(const audio::Pull& p, float* out, int room) override {
    EXPECT_LE(p.frames, room);
    for (int f = 0; f < p.frames; ++f)
      for (int ch = 0; ch < channels; ++ch)
        out[f * channels + ch] = static_cast<float>(next + f + 1);
    next += p.frames;
    return {p.frames, 0, false, false};
  }
  int channels = 1;
  int next = 0;
};

struct Bytes {
  const char* name;
  int channels;
  int len;  // bytes handed to the callback
};

class DeviceBuffer : public testing::TestWithParam<Bytes> {};

// Exactly the bytes it was given are written: whole frames of sound, the same sample on every
// channel, and silence in a part frame.
TEST_P(DeviceBuffer, WritesOnlyTheBytesItWasGivenAndSoundsOnEveryChannel) {
  const Bytes c = GetParam();
  constexpr std::uint8_t GUARD = 0xA5;
  constexpr std::size_t GUARD_BYTES = 64;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.len) + GUARD_BYTES, GUARD);
  NumberedFeed feed;
  feed.channels = c.channels;
  fill_device_buffer(feed, buffer.data(), c.len, c.channels);
  for (std::size_t i = static_cast<std::size_t>(c.len); i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], GUARD) << "byte " << i << " past the buffer";
  const int frame = 4 * c.channels;
  const int whole = c.len / frame;
  EXPECT_EQ(feed.next, whole);
  for (int i = whole * frame; i < c.len; ++i)
    ASSERT_EQ(buffer[static_cast<std::size_t>(i)], 0) << i;
  for (int f = 0; f < whole; ++f) {
    for (int ch = 0; ch < c.channels; ++ch) {
      float v;
      std::memcpy(&v, &buffer[static_cast<std::size_t>(f * frame + 4 * ch)], 4);
      ASSERT_EQ(v, static_cast<float>(f + 1)) << "frame " << f << " channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    SdlOutput, DeviceBuffer,
    testing::Values(Bytes{"as_asked_mono", 1, 1024}, Bytes{"larger_than_asked", 1, 4096},
                    Bytes{"smaller_than_asked", 1, 960}, Bytes{"stereo", 2, 2048},
                    Bytes{"six_channels_odd_frames", 6, 24 * 37},
                    Bytes{"part_frame", 2, 8 * 50 + 5}, Bytes{"less_than_a_frame", 2, 7},
                    Bytes{"huge", 1, 1 << 18}),
    [](const testing::TestParamInfo<Bytes>& i) { return std::string(i.param.name); });

#if CGAPIANO_OUTPUT_PULSEAUDIO
// What the client asks of a PulseAudio server (which takes writes over what it holds) and of
// PipeWire's (which keeps a short buffer), and where a change lands for each.
TEST(PulseBuffer, ServerWrittenOverHoldsTwoRequestsAndTheSinksPart) {
  const int asked = pulse::asked_frames(true, 0);
  EXPECT_EQ(asked, 1920);  // 40 ms at 48 kHz
  const pulse::Buffer b = pulse::buffer(asked, 48000, true);
  EXPECT_EQ(b.minreq, 1920u * 4);
  EXPECT_EQ(b.prebuf, 1920u * 4);
  EXPECT_EQ(b.tlength, 2u * 1920 * 4 + 2u * 96 * 4);  // two requests and 2 ms of sink, twice
  const pulse::Timing t = pulse::timing(true, 48000, 4032, 1920);
  EXPECT_EQ(t.latency, 144);  // 3 ms, whatever the buffer
  EXPECT_EQ(t.period, 96);
  EXPECT_EQ(t.size, 1920);
  EXPECT_EQ(t.jitter, -1) << "the stream's own margin";
}

TEST(PulseBuffer, ShortBufferIsAskedForAQuarterAtATimeAndDelaysByWhatItKeeps) {
  const int asked = pulse::asked_frames(false, 0);
  EXPECT_EQ(asked, 320);  // PipeWire's cycle of 256 frames and 1.3 ms
  const pulse::Buffer b = pulse::buffer(asked, 48000, false);
  EXPECT_EQ(b.tlength, 320u * 4);
  EXPECT_EQ(b.minreq, 80u * 4);
  EXPECT_EQ(b.prebuf, 80u * 4);
  const pulse::Timing t = pulse::timing(false, 48000, 576, 80);
  EXPECT_EQ(t.latency, 576) << "what is kept, grown or not";
  EXPECT_EQ(t.period, 80);
  EXPECT_EQ(t.size, 576);
  EXPECT_EQ(t.jitter, 48);  // 1 ms
}

TEST(PulseBuffer, GrownSizesAreKeptAndTinyOnesStayWhole) {
  EXPECT_EQ(pulse::asked_frames(true, 2880), 2880);
  EXPECT_EQ(pulse::asked_frames(false, 576), 576);
  EXPECT_EQ(pulse::asked_frames(false, 100), 320) << "never less than at first";
  // A buffer of fewer frames than requests in it is still asked for a whole frame at a time.
  const pulse::Buffer b = pulse::buffer(1, 48000, false);
  EXPECT_EQ(b.minreq, 4u);
  EXPECT_EQ(b.tlength, 16u);
}
#endif

}  // namespace
}  // namespace cgapiano::out
