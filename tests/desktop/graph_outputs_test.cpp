// What the PipeWire and JACK outputs make of what their servers say, without a server: the
// frames PipeWire's graph holds from its time report, the quantum asked for, and the ports and
// formats JACK's server offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if CGAPIANO_OUTPUT_PIPEWIRE
#include "host/audio/pipewire_output.h"
#endif
#if CGAPIANO_OUTPUT_JACK
#include "host/audio/jack_output.h"
#endif

namespace cgapiano::out {
namespace {

#if CGAPIANO_OUTPUT_PIPEWIRE
constexpr std::int64_t CYCLE_START = 5'000'000'000;

pipewire::Report report(std::uint32_t denom, std::int64_t delay, std::uint64_t queued = 0,
                        std::uint64_t buffered = 0) {
  pipewire::Report r;
  r.now_ns = CYCLE_START;
  r.num = denom ? 1 : 0;
  r.denom = denom;
  r.delay = delay;
  r.queued = queued;
  r.buffered = buffered;
  return r;
}

struct Held {
  const char* name;
  pipewire::Report report;
  unsigned rate;  // the stream's
  int frames;
};

class GraphHolds : public testing::TestWithParam<Held> {};

// The delay is the graph's, in its own rate's ticks; what waits in the stream is in the stream's
// frames; a negative delay (a capture's sign) holds nothing.
TEST_P(GraphHolds, FramesToTheDeviceFromTheCyclesStart) {
  const Held& h = GetParam();
  EXPECT_EQ(pipewire::device_frames(h.report, h.rate), h.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, GraphHolds,
    testing::Values(Held{"no_report_yet", report(0, 0), 48000, -1},
                    Held{"null_sink", report(48000, 0), 48000, 0},
                    Held{"sound_card_two_quanta", report(48000, 256), 48000, 256},
                    Held{"queued_and_in_the_converter", report(48000, 256, 128, 12), 48000, 396},
                    Held{"graph_at_44100_stream_at_48000", report(44100, 441), 48000, 480},
                    Held{"capture_sign_is_none", report(48000, -300, 5), 48000, 5},
                    Held{"no_stream_rate", report(48000, 256), 0, -1}),
    [](const testing::TestParamInfo<Held>& i) { return std::string(i.param.name); });

// How far a pull is into its cycle, from the report's time: none before it, and counted at the
// stream's rate.
TEST(GraphCycle, APullLateInItsCycleIsThatManyFramesIn) {
  const pipewire::Report r = report(48000, 0);
  EXPECT_EQ(pipewire::frames_into_cycle(r, 48000, CYCLE_START), 0);
  EXPECT_EQ(pipewire::frames_into_cycle(r, 48000, CYCLE_START - 1'000'000), 0);
  EXPECT_EQ(pipewire::frames_into_cycle(r, 48000, CYCLE_START + 1'000'000), 48);
  EXPECT_EQ(pipewire::frames_into_cycle(r, 44100, CYCLE_START + 10'000'000), 441);
  EXPECT_EQ(pipewire::frames_into_cycle(report(0, 0), 48000, CYCLE_START + 1'000'000), 0)
      << "no report, no cycle";
}

TEST(GraphQuantum, AskedAsFramesOverTheRate) {
  EXPECT_EQ(pipewire::node_latency(128, 48000), "128/48000");
  EXPECT_EQ(pipewire::node_latency(0, 44100), "1/44100") << "never a quantum of nothing";
}
#endif

#if CGAPIANO_OUTPUT_JACK
struct Ports {
  const char* name;
  std::vector<const char*> offered;  // as jack_get_ports lists them, without the end
  bool none;                         // the server lists nothing at all (a null list)
  std::vector<std::string> taken;
};

class PlaybackPorts : public testing::TestWithParam<Ports> {};

// The speaker's mono port goes to the pair at a card's front, both ears; a server without
// physical outputs gets no connection, and no crash.
TEST_P(PlaybackPorts, TheFirstTwoAreTaken) {
  const Ports& p = GetParam();
  std::vector<const char*> list = p.offered;
  list.push_back(nullptr);
  EXPECT_EQ(jack::playback_targets(p.none ? nullptr : list.data()), p.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PlaybackPorts,
    testing::Values(Ports{"none_listed", {}, true, {}}, Ports{"empty_list", {}, false, {}},
                    Ports{"mono_card", {"system:playback_1"}, false, {"system:playback_1"}},
                    Ports{"stereo_card",
                          {"system:playback_1", "system:playback_2"},
                          false,
                          {"system:playback_1", "system:playback_2"}},
                    Ports{"eight_outputs",
                          {"system:playback_1", "system:playback_2", "system:playback_3",
                           "system:playback_4", "system:playback_5", "system:playback_6",
                           "system:playback_7", "system:playback_8"},
                          false,
                          {"system:playback_1", "system:playback_2"}}),
    [](const testing::TestParamInfo<Ports>& i) { return std::string(i.param.name); });

TEST(JackServer, RatesAndPeriodsPlayedAsTheyAreWithinWhatTheRendererTakes) {
  struct Row {
    unsigned rate, period;
    bool usable;
  };
  for (const Row& r : {Row{48000, 128, true}, Row{44100, 1024, true}, Row{8000, 1, true},
                       Row{384000, 8192, true}, Row{7999, 128, false}, Row{384001, 128, false},
                       Row{48000, 0, false}, Row{48000, 8193, false}}) {
    SCOPED_TRACE(std::to_string(r.rate) + " Hz, " + std::to_string(r.period) + " frames");
    EXPECT_EQ(jack::usable(r.rate, r.period), r.usable);
  }
}
#endif

}  // namespace
}  // namespace cgapiano::out
