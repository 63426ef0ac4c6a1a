// Input beyond what a user can give: keys by the thousand, a button held for minutes, the
// pointer thrown past every edge of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sim/sim.h"
#include "pc/timer.h"
#include "tests/session.h"
#include "tests/temp_dir.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

using sim::simulate;
using testing::SKIP_TITLE;
using testing::TempDir;
using testing::trace_between;
using testing::trace_lines;

constexpr double TICK = pc::TICK_SECONDS;

std::vector<std::string> notes_from(const std::string& trace, double from) {
  std::vector<std::string> out;
  for (const auto& l : trace_between(trace, from, 1e9, "speaker on")) out.push_back(l.event);
  return out;
}

TEST(Flood, AThousandKeysAtOnceKeepTheFirstFifteen) {
  // Each flood as script lines at 1 s: mapped characters, cursor keys (two bytes each), and
  // every byte but Ctrl+C, which would end the program.
  std::vector<std::string> floods[3];
  for (int i = 0; i < 1000; ++i) {
    floods[0].push_back(std::string("type ") + "qwertyuiop[]zxcvbnm,2356790=sdghj"[i % 33]);
    floods[1].push_back(std::string("key ") + (i % 2 ? "up" : "down"));
    char key[16];
    std::snprintf(key, sizeof key, "key 0x%02X", i % 256 == 3 ? 4 : i % 256);
    floods[2].push_back(key);
  }
  const auto script = [](const std::vector<std::string>& keys, std::size_t count) {
    std::string s = SKIP_TITLE;
    for (std::size_t i = 0; i < count; ++i) s += "at 1 " + keys[i] + "\n";
    return s + testing::click_at(5, 190, 100) + "at 6 end\n";
  };
  for (const auto& keys : floods) {
    const auto flood = simulate(script(keys, keys.size()));
    const auto fifteen = simulate(script(keys, 15));
    EXPECT_EQ(notes_from(flood.trace, 1), notes_from(fifteen.trace, 1)) << keys[0];
    EXPECT_LE(trace_between(flood.trace, 1, 5, "speaker on").size(), 15u) << keys[0];
    // The piano answers the click after the flood.
    EXPECT_EQ(notes_from(flood.trace, 5).front(), "speaker on 3025 394.44") << keys[0];
  }
  // Typed as one line, all fifteen mapped keys sound.
  std::string line = std::string(SKIP_TITLE) + "at 1 type ";
  for (const auto& k : floods[0]) line += k.back();
  const auto r = simulate(line + "\nat 5 end\n");
  EXPECT_EQ(trace_between(r.trace, 1, 5, "speaker on").size(), 15u);
}

TEST(Flood, AnEscBeyondTheFifteenthKeyIsLostAndTheTunePlaysOn) {
  // A file tune of 200 notes of one tick, started at 2.5 s; 15 keys at 3.5 s, the last an Esc
  // that the buffer keeps or drops.
  for (const int before_esc : {14, 15}) {
    TempDir dir;
    std::string tune;
    for (int i = 0; i < 200; ++i) tune += testing::snd_note(300 + i % 50, 1);
    TempDir::write("LONG.SND", tune);
    const auto r = simulate(std::string(SKIP_TITLE) + testing::click_at(1.5, 80, 170) +
                            testing::click_at(2.5, 120, 60) + "at 3.5 type " +
                            std::string(before_esc, 'a') + "\nat 3.5 key esc\nat 10 end\n");
    const bool plays_on = !trace_between(r.trace, 5, 10, "speaker on").empty();
    EXPECT_EQ(plays_on, before_esc == 15) << before_esc;
    EXPECT_FALSE(trace_between(r.trace, 2.6, 3.5, "speaker on").empty());
  }
}

TEST(Flood, AButtonHeldTenMinutesOnAKeyKeepsItsRhythm) {
  const auto r =
      simulate(std::string(SKIP_TITLE) + "at 1 move 190 100\nat 1 down\nat 601 up\nat 602 end\n");
  std::vector<double> starts;
  double on = -1, longest = 0, widest_gap = 0, last_off = 1;
  for (const auto& l : trace_between(r.trace, 1, 602, "speaker")) {
    if (l.event == "speaker off") {
      ASSERT_GE(on, 0);
      longest = std::max(longest, (l.time - on) / TICK);
      last_off = l.time;
      on = -1;
      continue;
    }
    ASSERT_EQ(l.event, "speaker on 3025 394.44");
    widest_gap = std::max(widest_gap, l.time - last_off);
    on = l.time;
    starts.push_back(l.time);
  }
  EXPECT_LE(longest, 2.05);
  EXPECT_LT(widest_gap, 0.001);  // one note follows the other without a pause
  // As many notes in the last minute as in the first.
  const auto in_minute = [&](double from) {
    return std::count_if(starts.begin(), starts.end(),
                         [&](double t) { return t >= from && t < from + 60; });
  };
  EXPECT_GT(in_minute(1), 500);
  EXPECT_NEAR(in_minute(541), in_minute(1), 1);
  EXPECT_GT(starts.back(), 600.8);
  EXPECT_LT(last_off, 601.2);
}

TEST(Flood, ThePointerStopsAtEveryEdgeOnThePianoAndTheMenu) {
  struct Case {
    const char* motion;
    const char* pointer;
  };
  const Case cases[] = {
      {"move -100 -100", "pointer 0 0 shown"},
      {"move 1000 1000", "pointer 319 199 shown"},
      {"move -100 1000", "pointer 0 199 shown"},
      {"move 1000 -100", "pointer 319 0 shown"},
      {"move -2147483648 2147483647", "pointer 0 199 shown"},
      {"mickeys 2000000000 2000000000", "pointer 319 199 shown"},
      {"mickeys -2147483648 -2147483648", "pointer 0 0 shown"},
      {"mickeys 2147483647 -2147483648", "pointer 319 0 shown"},
      {"mickeys 1 1", "pointer 1 1 shown"},  // at 4 and 8 mickeys a pixel, still a pixel each way
  };
  // On the piano from 1 s, then on the menu (opened at 10 s) from 11 s.
  std::string script = SKIP_TITLE;
  double t = 1;
  const auto motions = [&] {
    for (const Case& c : cases) {
      const std::string at = "at " + std::to_string(t) + " ";
      script += at + "move 0 0\n" + at + c.motion + "\n" + at + "pointer\n" + at + "snap s\n";
      t += 0.5;
    }
  };
  motions();
  script += testing::click_at(10, 80, 170);
  t = 11;
  motions();
  script += testing::click_at(16, 200, 150);  // Less, back to the piano
  script += testing::click_at(17, 190, 100);  // A4
  script += "at 18 end\n";
  const auto r = simulate(script);
  std::vector<std::string> pointers;
  for (const auto& l : trace_between(r.trace, 0, 20, "pointer")) pointers.push_back(l.event);
  std::vector<std::string> want;
  for (int screen = 0; screen < 2; ++screen)
    for (const Case& c : cases) want.push_back(c.pointer);
  EXPECT_EQ(pointers, want);
  ASSERT_FALSE(notes_from(r.trace, 17).empty());
  EXPECT_EQ(notes_from(r.trace, 17).front(), "speaker on 3025 394.44");
  EXPECT_EQ(trace_lines(r.trace).back().event, "stopped");
}

}  // namespace
}  // namespace cgapiano
