// Every way the program ends leaves the speaker silent at that moment.
#include <gtest/gtest.h>

#include <string>

#include "host/sim/sim.h"
#include "tests/session.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

using sim::simulate;
using testing::SKIP_TITLE;
using testing::trace_between;
using testing::trace_lines;

const std::string HOLD_A4 = std::string(SKIP_TITLE) + "at 1 move 190 100\nat 1 down\n";
const std::string PLAY_DANUBE =
    std::string(SKIP_TITLE) + testing::click_at(1, 80, 170) + testing::click_at(1.5, 40, 12);
const std::string QUIT = std::string(SKIP_TITLE) + testing::click_at(1, 300, 190);

TEST(WayOut, CtrlCOrTheScriptsEndSilenceTheSpeakerAtOnce) {
  struct Case {
    const char* what;
    std::string script;
    double at;
    const char* last;
  };
  const Case cases[] = {
      {"a held note", HOLD_A4 + "at 1.5 key 0x03\n", 1.5, "exit 0"},
      {"the opening tune", "at 0.3 key 0x03\n", 0.3, "exit 0"},
      {"a tune from the menu", PLAY_DANUBE + "at 3 key 0x03\n", 3, "exit 0"},
      {"the closing tune", QUIT + "at 2.5 key 0x03\n", 2.5, "exit 0"},
      {"typed with other keys", HOLD_A4 + "at 1.5 type qw" + '\x03' + "er\n", 1.5, "exit 0"},
      {"the script's end, a held note", HOLD_A4 + "at 1.5 end\n", 1.5, "stopped"},
      {"the script's end, a tune", PLAY_DANUBE + "at 3 end\n", 3, "stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = simulate(c.script + "at 30 end\n");
    const auto lines = trace_lines(r.trace);
    ASSERT_GE(lines.size(), 3u) << c.what;
    EXPECT_EQ(lines.back().event, c.last) << c.what;
    EXPECT_NEAR(lines.back().time, c.at, 0.001) << c.what;
    // Sounding just before, silent from the moment of the break.
    EXPECT_FALSE(trace_between(r.trace, c.at - 0.2, c.at, "speaker on").empty()) << c.what;
    const auto& off = lines[lines.size() - 2];
    EXPECT_EQ(off.event, "speaker off") << c.what;
    EXPECT_NEAR(off.time, c.at, 0.001) << c.what;
  }
}

TEST(WayOut, QuitEndsSilentAfterTheClosingTune) {
  const auto r = simulate(QUIT + "at 30 end\n");
  const auto lines = trace_lines(r.trace);
  ASSERT_EQ(lines.back().event, "exit 0");
  std::string last_speaker;
  for (const auto& l : lines)
    if (l.event.rfind("speaker", 0) == 0) last_speaker = l.event;
  EXPECT_EQ(last_speaker, "speaker off");
}

TEST(WayOut, EscOrAClickStopATuneAtTheEndOfItsNote) {
  for (const std::string& stop : {std::string("at 3 key esc\n"), testing::click_at(3, 300, 20)}) {
    const auto r = simulate(PLAY_DANUBE + stop + "at 8 end\n");
    const auto after = trace_between(r.trace, 3, 8, "speaker");
    ASSERT_FALSE(after.empty()) << stop;
    // The note sounding at 3 s ends, and none follows it.
    EXPECT_EQ(after.size(), 1u) << stop;
    EXPECT_EQ(after[0].event, "speaker off") << stop;
    EXPECT_LT(after[0].time, 4) << stop;
  }
}

}  // namespace
}  // namespace cgapiano
