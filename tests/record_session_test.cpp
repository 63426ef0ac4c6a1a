// Recording a whole session in piano-sim and playing the recording back from the menu: the
// playback sounds the user's notes, and only those, note for note and tick for tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/sim/sim.h"
#include "pc/timer.h"
#include "tests/session.h"
#include "tests/temp_dir.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

// One sounding of the speaker, in clock ticks since switch-on.
struct Span {
  std::uint32_t divisor;
  std::uint64_t on, off;
  double on_seconds;
  bool operator==(const Span& o) const {
    return divisor == o.divisor && on == o.on && off == o.off;
  }
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << s.divisor << " ticks " << s.on << ".." << s.off;
}

// The tick a trace time (whole microseconds, cut) fell in; the test is no proof where a tick
// begins within that microsecond, so it fails rather than guess.
std::uint64_t tick_of(const std::string& stamp) {
  const std::size_t dot = stamp.find('.');
  const pc::Nanos ns =
      (std::stoull(stamp.substr(0, dot)) * 1000000 + std::stoull(stamp.substr(dot + 1))) * 1000;
  const std::uint64_t tick = pc::ticks_after(ns);
  EXPECT_EQ(tick, pc::ticks_after(ns + 999))
      << "a change within a microsecond of a tick: " << stamp;
  return tick;
}

std::vector<Span> spans(const std::string& trace) {
  std::vector<Span> out;
  bool sounding = false;
  std::istringstream in(trace);
  std::string stamp, event, what;
  while (in >> stamp >> event) {
    std::string rest;
    std::getline(in, rest);
    if (event != "speaker") continue;
    std::istringstream words(rest);
    words >> what;
    const std::uint64_t tick = tick_of(stamp);
    if (sounding) out.back().off = tick;
    sounding = what == "on";
    if (sounding) {
      std::uint32_t divisor = 0;
      words >> divisor;
      out.push_back({divisor, tick, tick, std::stod(stamp)});
    }
  }
  return out;
}

// The user's notes from `session`, with the time the tunes in `tunes` took left out, counted
// from the first note.
std::vector<Span> as_recorded(const std::vector<Span>& notes, const std::vector<Span>& tunes) {
  std::vector<Span> out;
  for (const Span& n : notes) {
    std::uint64_t left_out = 0;
    for (const Span& t : tunes)
      if (t.off <= n.on) left_out += t.off - t.on;
    out.push_back({n.divisor, n.on - left_out, n.off - left_out, n.on_seconds});
  }
  const std::uint64_t first = out.empty() ? 0 : out.front().on;
  for (Span& s : out) {
    s.on -= first;
    s.off -= first;
  }
  return out;
}

std::vector<Span> between(const std::vector<Span>& all, double from, double to) {
  std::vector<Span> out;
  for (const Span& s : all)
    if (s.on_seconds >= from && s.on_seconds < to) out.push_back(s);
  return out;
}

constexpr std::uint32_t REST_DIVISOR = 40;

// Clicks of three lengths, one held across several repeats, typed keys (a cursor key among them,
// whose second byte plays a key), a menu tune stopped by Esc, a pause longer than one record
// holds, then Quit with its farewell tune.
constexpr const char* SESSION =
    "record TAKE.SND\n"
    "at 0.1 down\nat 0.2 up\n"                       // the start-up tune, cut
    "at 1 move 190 100\nat 1 down\nat 1.05 up\n"     // A4, a short click
    "at 1.6 move 206 100\nat 1.6 down\nat 2.2 up\n"  // B4, held
    "at 2.5 move 230 80\nat 2.5 down\nat 2.7 up\n"   // C#5
    "at 3 type qwE\nat 3.5 key up\n"                 // C3 D3 E3, then G#4
    "at 4 move 80 170\nat 4 down\nat 4.1 up\n"       // the menu
    "at 4.6 move 40 12\nat 4.6 down\nat 4.7 up\n"    // its first tune
    "at 6 key esc\n"                                 // stops it at its next note
    "at 23 move 190 100\nat 23 down\nat 23.3 up\n"   // A4 after a long pause
    "at 24 move 300 190\nat 24 down\nat 24.1 up\n";  // Quit

TEST(RecordSession, PlaybackFromTheMenuSoundsTheUsersNotesTickForTick) {
  testing::TempDir dir;
  const sim::SimResult recorded = sim::simulate(SESSION);
  ASSERT_FALSE(recorded.outcome.stopped) << "the session should end by Quit";
  const std::vector<Span> heard = spans(recorded.trace);
  const std::vector<Span> users = [&] {
    std::vector<Span> v = between(heard, 1, 4);
    for (const Span& s : between(heard, 23, 24)) v.push_back(s);
    return v;
  }();
  const std::vector<Span> tune = between(heard, 4, 23);
  ASSERT_GE(users.size(), 9u);
  ASSERT_GE(tune.size(), 5u);
  ASSERT_FALSE(between(heard, 0, 1).empty()) << "the start-up tune";
  ASSERT_FALSE(between(heard, 24, 1e9).empty()) << "the farewell tune";
  const std::vector<Span> expected = as_recorded(users, tune);
  ASSERT_EQ(recorded.recording.notes(), users.size());

  testing::TempDir::write("TAKE.SND", recorded.recording.snd());
  double t = 1;
  testing::MenuWalk menu(10);  // the nine built-in tunes and TAKE
  std::string playback = std::string(testing::SKIP_TITLE) + menu.play(9, t);
  const double started = t;
  playback += "at " + std::to_string(t + 60) + " end\n";
  const std::vector<Span> played = spans(sim::simulate(playback).trace);

  std::vector<Span> notes, rests;
  for (const Span& s : between(played, started, 1e9))
    (s.divisor == REST_DIVISOR ? rests : notes).push_back(s);
  ASSERT_FALSE(rests.empty()) << "a tune with pauses between its notes";
  EXPECT_EQ(as_recorded(notes, {}), expected);
  // The rests fill the silences and nothing else sounds after the last note.
  EXPECT_LT(rests.back().off, notes.back().on);
}

struct SimRun {
  int status;
  std::string err;
};

SimRun piano_sim(const std::string& script) {
  testing::TempDir::write("script.txt", script);
  const int raw =
      std::system((std::string(PIANO_SIM) + " script.txt >/dev/null 2>err.txt").c_str());
  std::ifstream err("err.txt");
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {std::istreambuf_iterator<char>(err), {}}};
}

std::string file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RecordSession, PianoSimWritesTheRecordingItsFileNames) {
  testing::TempDir dir;
  const SimRun run = piano_sim(SESSION);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(file_bytes("TAKE.SND"), sim::simulate(SESSION).recording.snd());
}

TEST(RecordSession, NothingPlayedWritesNothingAndSaysSo) {
  struct Case {
    const char* name;
    const char* script;
  };
  // The start-up tune whole, a menu tune whole, the farewell tune: none of them is the user's.
  const Case cases[] = {
      {"the start-up tune alone", "at 25 end\n"},
      {"a menu tune and the farewell",
       "at 0.1 down\nat 0.2 up\nat 1 move 80 170\nat 1 down\nat 1.1 up\nat 1.6 move 200 12\n"
       "at 1.6 down\nat 1.7 up\nat 20 move 300 190\nat 20 down\nat 20.1 up\n"},
      {"a click beside the keys",
       "at 0.1 down\nat 0.2 up\nat 1 move 160 30\nat 1 down\nat 2 up\n"
       "at 3 end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::TempDir::write("TAKE.SND", "old");
    const SimRun run = piano_sim(std::string("record TAKE.SND\n") + c.script);
    EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status;
    EXPECT_NE(run.err.find("no note was played"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(file_bytes("TAKE.SND"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 3)
        << "only the script, its messages and the old file";
  }
}

TEST(RecordSession, AFileThatCannotBeWrittenIsOneLine) {
  struct Case {
    const char* name;
    const char* file;
    int status;  // 2: refused before the run; 1: the write failed at the end
  };
  const Case cases[] = {
      {"a folder that is not there", "gone/TAKE.SND", 2},
      {"a directory", ".", 2},
      {"a device that takes no byte", "/dev/full", 1},
  };
  const std::string clicks = "at 0.1 down\nat 0.2 up\nat 1 type n\nat 2 end\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const SimRun run = piano_sim("record " + std::string(c.file) + "\n" + clicks);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2)
        << "only the script and its messages";
  }
}

}  // namespace
}  // namespace cgapiano
