// The recorder's parts: which notes are the user's, the word for a divisor, record lengths the
// DOS clock plays exactly, and the SND tune it makes of the speaker's changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/keys.h"
#include "data/tunes.h"
#include "host/record/recorder.h"
#include "host/record/save.h"
#include "host/sim/virtual_host.h"
#include "pc/timer.h"
#include "sound/tone.h"
#include "tests/temp_dir.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/snd.h"

namespace cgapiano {
namespace {

TEST(PlayedByUser, OnlyThePianoScreenWithItsPointerShown) {
  struct Case {
    const char* name;
    int mode;
    bool shown;
    bool played;
  };
  const Case cases[] = {
      {"a click, a typed key or a MIDI note", 5, true, true},
      {"the start-up tune or a menu tune", 5, false, false},
      {"the farewell tune", 6, false, false},
      {"mode 6 with a pointer", 6, true, false},
      {"text mode", 3, true, false},
      {"text mode, hidden", 3, false, false},
      {"monochrome text", 7, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record::played_by_user(c.mode, c.shown), c.played);
  }
}

TEST(FrequencyForDivisor, EveryKeySoundsAtItsOwnFrequency) {
  for (const KeyRecord* table : {WhiteKeyTable, BlackKeyTable}) {
    const int count = table == WhiteKeyTable ? WHITE_KEY_COUNT : BLACK_KEY_COUNT;
    for (int k = 0; k < count; ++k) {
      const std::int16_t f = key_frequency(table[k]);
      SCOPED_TRACE(f);
      EXPECT_EQ(record::frequency_for_divisor(tone_divisor(f)), f);
    }
  }
}

TEST(FrequencyForDivisor, AWordThatGivesTheDivisorWheneverOneDoes) {
  // Every divisor a frequency of the piano's scale can program, and for the rest the divisor
  // nearest in pitch among those.
  std::set<std::uint32_t> reachable;
  for (std::int32_t f = 21; f <= REST_FREQUENCY; ++f)
    reachable.insert(tone_divisor(static_cast<std::int16_t>(f)));
  const auto pitch = [](std::uint32_t a, std::uint32_t b) {
    return std::abs(std::log(static_cast<double>(a) / b));
  };
  int unreachable = 0;
  for (std::uint32_t d = 1; d <= 65536; ++d) {
    const std::uint32_t got = tone_divisor(record::frequency_for_divisor(d));
    if (reachable.count(d)) {
      ASSERT_EQ(got, d);
      continue;
    }
    ++unreachable;
    const auto above = reachable.lower_bound(d);
    std::uint32_t best = above == reachable.end() ? *std::prev(above) : *above;
    if (above != reachable.begin() && above != reachable.end() &&
        pitch(*std::prev(above), d) < pitch(*above, d))
      best = *std::prev(above);
    ASSERT_NEAR(pitch(got, d), pitch(best, d), 1e-12) << d;
  }
  EXPECT_GT(unreachable, 0);  // the gaps above divisor 1154 were looked at
}

// Plays `ticks` on the real tone, starting on the clock's tick `start_tick`, and counts the ticks
// it lasted.
std::uint64_t ticks_played(int ticks, std::uint32_t start_tick) {
  sim::VirtualHost host;
  pc::Config config;
  // DOS's time of day at that tick: the machine starts on it.
  config.start_hundredths = static_cast<std::uint32_t>(static_cast<std::uint64_t>(start_tick) *
                                                       pc::HUNDREDTHS_PER_DAY / pc::TICKS_PER_DAY);
  pc::run(host, config, [&] { play_tone(REST_FREQUENCY, static_cast<std::int16_t>(ticks)); });
  const auto& log = host.speaker_log;
  return pc::ticks_after(log.at(1).at) - pc::ticks_after(log.at(0).at);
}

TEST(ExactLengths, LastExactlyWhereverTheClocksHundredthsFall) {
  // Lengths on either side of where the rule changes; 300 start ticks in a row put the clock's
  // hundredths at places within a tick less than 1 % apart.
  for (const int ticks :
       {1, 2, 3, 37, 68, 69, 70, 91, 92, 135, 136, 137, 183, 202, 203, 254, 255}) {
    SCOPED_TRACE(ticks);
    std::set<std::uint64_t> lasted;
    for (std::uint32_t start = 1000; start < 1300; ++start)
      lasted.insert(ticks_played(ticks, start));
    EXPECT_EQ(record::lasts_exactly(ticks), lasted == std::set<std::uint64_t>{std::uint64_t(ticks)})
        << "lasted " << *lasted.begin() << ".." << *lasted.rbegin();
  }
}

TEST(ExactLengths, TheLongestExactRecordThatFits) {
  EXPECT_EQ(record::next_exact_length(0), 0);
  EXPECT_FALSE(record::lasts_exactly(0));
  EXPECT_FALSE(record::lasts_exactly(256));
  for (const std::uint64_t ticks : {1ull, 2ull, 68ull, 69ull, 70ull, 255ull, 256ull, 100000ull}) {
    SCOPED_TRACE(ticks);
    const int got = record::next_exact_length(ticks);
    ASSERT_TRUE(record::lasts_exactly(got));
    EXPECT_LE(static_cast<std::uint64_t>(got), ticks);
    for (int longer = got + 1; longer <= 255 && static_cast<std::uint64_t>(longer) <= ticks;
         ++longer)
      EXPECT_FALSE(record::lasts_exactly(longer)) << longer;
  }
}

// A scene for the recorder: speaker changes placed on the clock's ticks.
class Scene {
 public:
  // A note from `from` to `to`, in ticks since switch-on (fractions fall inside a tick).
  Scene& note(std::uint32_t divisor, double from, double to, bool played = true) {
    recorder.speaker(at(from), divisor, played);
    recorder.speaker(at(to), 0, false);
    return *this;
  }
  Scene& tune(double from, double to) { return note(40, from, to, false); }
  std::vector<sndtool::Record> records() const { return sndtool::read_snd(recorder.snd()).records; }
  static pc::Nanos at(double ticks) {
    return static_cast<pc::Nanos>(ticks * pc::TICK_SECONDS * 1e9);
  }
  record::Recorder recorder;
};

using Records = std::vector<std::pair<int, int>>;  // frequency, ticks

Records pairs(const std::vector<sndtool::Record>& records) {
  Records out;
  for (const sndtool::Record& r : records) out.emplace_back(r.frequency, r.duration);
  return out;
}

constexpr int A4 = 440, C3 = 131, REST = REST_FREQUENCY;
const std::uint32_t A4_DIVISOR = tone_divisor(A4), C3_DIVISOR = tone_divisor(C3);

TEST(Recorder, NotesAndTheSilencesBetweenThemToTheTick) {
  struct Case {
    const char* name;
    Scene scene;
    Records expected;
  };
  Case cases[] = {
      {"leading silence is left out", Scene().note(A4_DIVISOR, 100.3, 102.01), {{A4, 2}}},
      {"a rest is the ticks between",
       Scene().note(A4_DIVISOR, 10.5, 12.01).note(C3_DIVISOR, 20.7, 22.01),
       {{A4, 2}, {REST, 8}, {C3, 2}}},
      {"a held press repeats with no rest",
       Scene().note(A4_DIVISOR, 10.5, 12.001).note(A4_DIVISOR, 12.002, 14.001),
       {{A4, 2}, {A4, 2}}},
      {"a tune of the piano's own before the first note is no part of it",
       Scene().tune(0, 300).note(A4_DIVISOR, 310.2, 312.01),
       {{A4, 2}}},
      {"a tune in the middle is left out with its time",
       Scene()
           .note(A4_DIVISOR, 10.5, 12.01)
           .tune(15.4, 17.01)
           .tune(17.02, 40.01)
           .note(C3_DIVISOR, 50.9, 52.01),
       {{A4, 2}, {REST, 38 - 25}, {C3, 2}}},
      {"a change of divisor while sounding ends one note and starts the next",
       [] {
         Scene s;
         s.recorder.speaker(Scene::at(10.5), A4_DIVISOR, true);
         s.recorder.speaker(Scene::at(12.5), C3_DIVISOR, true);
         s.recorder.speaker(Scene::at(15.01), 0, false);
         return s;
       }(),
       {{A4, 2}, {C3, 3}}},
      {"a note within one tick has no length; its time stays in the rest",
       Scene()
           .note(A4_DIVISOR, 10.5, 12.01)
           .note(C3_DIVISOR, 13.2, 13.9)
           .note(A4_DIVISOR, 20.5, 22.01),
       {{A4, 2}, {REST, 8}, {A4, 2}}},
      {"a rest of 69 ticks, which may last 70, is written 68 and 1",
       Scene().note(A4_DIVISOR, 10.5, 12.01).note(A4_DIVISOR, 81.5, 83.01),
       {{A4, 2}, {REST, 68}, {REST, 1}, {A4, 2}}},
      {"a rest beyond a record's 255 ticks is split",
       Scene().note(A4_DIVISOR, 10.5, 12.01).note(A4_DIVISOR, 612.5, 614.01),
       {{A4, 2}, {REST, 254}, {REST, 254}, {REST, 92}, {A4, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Records got = pairs(c.scene.records());
    EXPECT_EQ(got, c.expected);
    std::uint64_t total = 0;
    for (const auto& [f, ticks] : got) {
      EXPECT_TRUE(record::lasts_exactly(ticks)) << ticks;
      total += static_cast<std::uint64_t>(ticks);
    }
    EXPECT_EQ(c.scene.recorder.ticks(), total);
  }
}

TEST(Recorder, ANoteIsKeptOnceItEnds) {
  Scene s;
  EXPECT_EQ(s.recorder.notes(), 0u);
  s.recorder.speaker(Scene::at(10.5), A4_DIVISOR, true);
  EXPECT_TRUE(s.recorder.snd().empty());
  s.recorder.speaker(Scene::at(12.01), 0, false);
  EXPECT_EQ(pairs(s.records()), (Records{{A4, 2}}));
  EXPECT_EQ(s.recorder.notes(), 1u);
  // A tune of the piano's own after the last note adds nothing, not even a rest.
  s.tune(20, 30);
  EXPECT_EQ(pairs(s.records()), (Records{{A4, 2}}));
  EXPECT_EQ(s.recorder.ticks(), 2u);
}

TEST(RemoveStaleTemporaries, OnlyWhatAKilledWriteOfThatFileLeftBehind) {
  testing::TempDir dir;
  // A process killed in the middle of the safe write: its temporary file stays.
  const pid_t child = fork();
  if (child == 0) {
    sndtool::AtomicFile f;
    _exit(f.open("TAKE.SND") && f.write("half") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto hidden = [] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().starts_with(".")) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> left = hidden();
  ASSERT_EQ(left.size(), 1u);
  const std::string temporary = *left.begin();
  // Names like it that the write never makes, and a directory of its form.
  for (const char* decoy : {".TAKE.SND.abc", ".TAKE.SND.abcdefg", ".OTHER.SND.abcdef",
                            "TAKE.SND.abcdef", ".TAKE.SND.ab-def"})
    testing::TempDir::write(decoy, "x");
  std::filesystem::create_directory(".TAKE.SND.dirdir");
  const std::set<std::string> before = hidden();

  EXPECT_EQ(record::remove_stale_temporaries("TAKE.SND"), 0)
      << "a write a moment ago may be going on";
  EXPECT_EQ(hidden(), before);
  const timespec long_ago[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
  for (const std::string& name : before)
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), long_ago, 0), 0);
  EXPECT_EQ(record::remove_stale_temporaries("TAKE.SND"), 1);
  std::set<std::string> after = before;
  after.erase(temporary);
  EXPECT_EQ(hidden(), after);
  EXPECT_TRUE(std::filesystem::exists("TAKE.SND.abcdef"));
}

}  // namespace
}  // namespace cgapiano
