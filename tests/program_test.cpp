// The whole program on the simulated host: start-up, the main loop and the way out.
#include <gtest/gtest.h>

#include "frame/startup.h"
#include "host/sim/sim.h"
#include "pc/timer.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

using sim::simulate;
using testing::SKIP_TITLE;
using testing::trace_between;
using testing::trace_events;
using testing::trace_lines;

constexpr double TICK = pc::TICK_SECONDS;

std::string quoted(const char* message) {
  std::string out = "stdout \"";
  for (const char* p = message; *p; ++p)
    out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
  return out + "\"";
}

TEST(StartUp, FailedTestsPrintTheirMessageAndEndWithStatusZero) {
  struct Case {
    const char* setup;
    const char* message;
  };
  const Case cases[] = {
      {"adapter mono\n", MESSAGE_MONOCHROME},
      {"mouse none\n", MESSAGE_NO_DRIVER},
      {"mouse iret\n", MESSAGE_NO_DRIVER},
      {"mouse silent\n", MESSAGE_NO_MOUSE},
      {"adapter mono\nmouse none\n", MESSAGE_MONOCHROME},  // the first failing test decides
      {"adapter mono\nmouse silent\n", MESSAGE_MONOCHROME},
      {"mouse iret\nadapter own\n", MESSAGE_NO_DRIVER},
      {"adapter own\nmouse silent\n", MESSAGE_NO_MOUSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    const auto r = simulate(std::string(c.setup) + "at 5 end\n");
    EXPECT_EQ(trace_events(r.trace),
              (std::vector<std::string>{"start", quoted(c.message), "exit 0"}))
        << c.setup;
    EXPECT_EQ(r.outcome.status, 0);
    EXPECT_FALSE(r.outcome.stopped);
  }
}

TEST(StartUp, OwnBiosAdapterStartsNormally) {
  const auto r = simulate(std::string("adapter own\n") + SKIP_TITLE + "at 1 pointer\nat 1 end\n");
  const auto events = trace_events(r.trace);
  EXPECT_EQ(events[1], "mode 5");
  EXPECT_EQ(trace_between(r.trace, 1, 2, "pointer")[0].event, "pointer 160 160 shown");
}

TEST(StartUp, PointerIsHiddenUntilThePianoScreenAndAClickThereSoundsNothing) {
  const auto r = simulate(std::string("at 0.05 pointer\n") + SKIP_TITLE +
                          "at 1 pointer\nat 1 down\nat 1.5 up\nat 2 end\n");
  const auto pointers = trace_between(r.trace, 0, 10, "pointer");
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0].event, "pointer 160 100 hidden");  // a reset puts it mid-screen, hidden
  EXPECT_EQ(pointers[1].event, "pointer 160 160 shown");
  EXPECT_TRUE(trace_between(r.trace, 0.9, 2, "speaker").empty());
}

TEST(Shutdown, QuitSwitchesToTheFarewellThenTextAndExitsZero) {
  const auto r =
      simulate(std::string(SKIP_TITLE) + "at 1 move 300 190\nat 1.1 down\nat 1.2 up\nat 60 end\n");
  std::vector<std::string> modes;
  for (const auto& e : trace_events(r.trace))
    if (e.rfind("mode", 0) == 0 || e.rfind("exit", 0) == 0) modes.push_back(e);
  EXPECT_EQ(modes, (std::vector<std::string>{"mode 5", "mode 6", "mode 3", "exit 0"}));
  EXPECT_EQ(r.outcome.status, 0);
  // The closing tune sounds between the farewell picture and text mode.
  const auto lines = trace_lines(r.trace);
  double mode6 = 0, mode3 = 0;
  for (const auto& l : lines) {
    if (l.event == "mode 6") mode6 = l.time;
    if (l.event == "mode 3") mode3 = l.time;
  }
  EXPECT_FALSE(trace_between(r.trace, mode6, mode3, "speaker on").empty());
  EXPECT_TRUE(trace_between(r.trace, mode3, 1e9, "speaker on").empty());
}

TEST(Shutdown, AButtonHeldCutsTheClosingTuneShort) {
  const auto r = simulate(std::string(SKIP_TITLE) +
                          "at 1 move 300 190\nat 1.1 down\nat 1.2 up\nat 2 down\nat 2.3 up\n"
                          "at 60 end\n");
  const auto lines = trace_lines(r.trace);
  ASSERT_EQ(lines.back().event, "exit 0");
  EXPECT_LT(lines.back().time, 2.5);
  EXPECT_GT(lines.back().time, 2.3);  // text mode waits for the release
}

// Lengths of the notes sounded between two times, in ticks.
std::vector<double> note_lengths(const std::string& trace, double from, double to,
                                 const std::string& on) {
  std::vector<double> lengths;
  double started = -1;
  for (const auto& l : trace_between(trace, from, to)) {
    if (l.event == on) started = l.time;
    if (l.event == "speaker off" && started >= 0) {
      lengths.push_back((l.time - started) / TICK);
      started = -1;
    }
  }
  return lengths;
}

TEST(MainLoop, AHeldButtonRepeatsTheKeyForAsLongAsItIsHeld) {
  for (const char* button : {"left", "right", "middle"}) {
    const auto r = simulate(std::string(SKIP_TITLE) + "at 1 move 190 100\nat 1 down " + button +
                            "\nat 1.5 up " + button + "\nat 3 end\n");
    const auto notes = note_lengths(r.trace, 1, 3, "speaker on 3025 394.44");
    ASSERT_GE(notes.size(), 4u) << button;
    ASSERT_LE(notes.size(), 6u) << button;
    for (const double n : notes) {
      EXPECT_GE(n, 1.0);
      EXPECT_LE(n, 2.05);
    }
    // Nothing else sounds, and nothing after the release's note.
    EXPECT_EQ(trace_between(r.trace, 1, 3, "speaker on").size(), notes.size());
    EXPECT_TRUE(trace_between(r.trace, 1.62, 3, "speaker").empty());
  }
}

TEST(MainLoop, DraggingPlaysEachKeyThePointerPasses) {
  std::string script = SKIP_TITLE;
  script += "at 1 down\n";
  for (int i = 0; i < 5; ++i)
    script +=
        "at " + std::to_string(1 + 0.12 * i) + " move " + std::to_string(191 + 15 * i) + " 120\n";
  script += "at 1.6 up\nat 2 end\n";
  const auto r = simulate(script);
  std::vector<std::string> divisors;
  for (const auto& l : trace_between(r.trace, 1, 2, "speaker on")) {
    const std::string d = l.event.substr(11, l.event.find(' ', 11) - 11);
    if (divisors.empty() || divisors.back() != d) divisors.push_back(d);
  }
  // A4 B4 C5 D5 E5 in turn.
  EXPECT_EQ(divisors, (std::vector<std::string>{"3025", "2694", "2544", "2267", "2019"}));
}

TEST(MainLoop, ATypedShortcutSoundsOnceAndMovesThePointer) {
  const auto r = simulate(std::string(SKIP_TITLE) +
                          "at 1 type q\nat 1.5 pointer\nat 2 key up\nat 2.5 pointer\n"
                          "at 3 end\n");
  const auto q = note_lengths(r.trace, 1, 1.5, "speaker on 10160 117.44");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_GE(q[0], 1.0);
  EXPECT_LE(q[0], 2.05);
  EXPECT_EQ(trace_between(r.trace, 1, 1.5, "speaker on").size(), 1u);
  EXPECT_EQ(trace_between(r.trace, 1.5, 2, "pointer")[0].event, "pointer 10 119 shown");
  // The cursor key reads as 0, then 48h: "H", black key 8.
  EXPECT_EQ(note_lengths(r.trace, 2, 2.5, "speaker on 3199 372.99").size(), 1u);
  EXPECT_EQ(trace_between(r.trace, 2.5, 3, "pointer")[0].event, "pointer 183 76 shown");
}

TEST(MainLoop, UnmappedCharactersSoundNothingAndLeaveThePointer) {
  const auto r = simulate(std::string(SKIP_TITLE) +
                          "at 1 move 40 30\nat 1 type 148-AFKLakl\\/ !\nat 1 key esc\n"
                          "at 1 key f1\nat 1 key 0x00\nat 2 pointer\nat 2 end\n");
  EXPECT_TRUE(trace_between(r.trace, 1, 2, "speaker").empty());
  EXPECT_EQ(trace_between(r.trace, 2, 3, "pointer")[0].event, "pointer 40 30 shown");
}

TEST(MainLoop, AnUnmappedKeyDoesNotStopAHeldNote) {
  const auto r = simulate(std::string(SKIP_TITLE) +
                          "at 1 move 190 100\nat 1 down\nat 1.2 type k\nat 1.6 up\nat 2 end\n");
  EXPECT_GE(note_lengths(r.trace, 1, 2, "speaker on 3025 394.44").size(), 5u);
}

TEST(MainLoop, KeysTypedDuringANoteAreHandledInTurn) {
  const auto r = simulate(std::string(SKIP_TITLE) + "at 1 type qwe\nat 2 end\n");
  std::vector<std::string> ons;
  for (const auto& l : trace_between(r.trace, 1, 2, "speaker on")) ons.push_back(l.event);
  EXPECT_EQ(ons, (std::vector<std::string>{"speaker on 10160 117.44", "speaker on 9054 131.79",
                                           "speaker on 8066 147.93"}));
}

}  // namespace
}  // namespace cgapiano
