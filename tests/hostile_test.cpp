// Directories that a user's disk may hold: too many tunes, names DOS cannot spell, files that
// vanish, shrink, cannot be read or never end, and things that are not files at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pc/cga.h"
#include "pc/directory.h"
#include "pc/host.h"
#include "sound/players.h"
#include "sound/tune_list.h"
#include "tests/session.h"
#include "tests/temp_dir.h"
#include "tests/test_host.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

using testing::divisor_of;
using testing::MenuWalk;
using testing::Session;
using testing::SKIP_TITLE;
using testing::snd_note;
using testing::TempDir;

namespace fs = std::filesystem;

// The tune list as start-up builds it in the current directory.
std::vector<std::string> tune_list() {
  testing::TestHost host;
  std::vector<std::string> names;
  pc::run(host, {}, [&] {
    build_tune_list("SND");
    for (int i = 0; i < TuneCount; ++i) {
      EXPECT_EQ(TuneNameTable[i][TUNE_NAME_BYTES - 1], 0) << i;
      names.emplace_back(TuneNameTable[i]);
    }
  });
  return names;
}

std::vector<std::string> files_of(const std::vector<std::string>& list) {
  return {list.begin() + BUILT_IN_NAMES, list.end()};
}

// Each file holds one note of its own pitch; playing `entries` in turn from the menu gives the
// pitches heard, one list per entry.
std::vector<std::vector<std::uint32_t>> play_entries(const std::vector<int>& entries, int tunes) {
  std::string script = SKIP_TITLE;
  MenuWalk walk(tunes);
  std::vector<double> clicks;
  double t = 1;
  for (const int e : entries) {
    script += walk.play(e, t);
    clicks.push_back(t);
    t += 1;
  }
  Session session(script);
  session.run(t + 1);
  std::vector<std::vector<std::uint32_t>> heard;
  for (const double c : clicks) heard.push_back(session.notes(c, c + 1));
  return heard;
}

TEST(HostileDirectory, FiveHundredFilesFillTheTableInHostNameOrder) {
  TempDir dir;
  // 'Z' sorts before 'l' and 'l' before 'q': the 100 short names come first, then the aliases of
  // the long names that share their first six characters, then 300 others that are left out.
  std::vector<std::string> hosts;
  for (int i = 0; i < 100; ++i) hosts.push_back("Z" + std::to_string(1000 + i) + ".SND");
  for (int i = 0; i < 100; ++i) hosts.push_back("long name " + std::to_string(1000 + i) + ".snd");
  for (int i = 0; i < 300; ++i) hosts.push_back("q" + std::to_string(1000 + i) + " long.snd");
  for (std::size_t i = 0; i < hosts.size(); ++i)
    TempDir::write(hosts[i], snd_note(static_cast<int>(300 + i), 2));

  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) expected.push_back("Z" + std::to_string(1000 + i) + ".SND");
  for (int n = 1; n <= 91; ++n) {
    const std::string number = "~" + std::to_string(n);
    expected.push_back(std::string("LONGNA").substr(0, 8 - number.size()) + number + ".SND");
  }
  const auto list = tune_list();
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(files_of(list), expected);
  EXPECT_EQ(expected[99], "Z1099.SND");
  EXPECT_EQ(expected[109], "LONGN~10.SND");
  EXPECT_EQ(expected.back(), "LONGN~91.SND");

  // The first file, the last short name, the first alias and the table's last entry play.
  const auto heard = play_entries({9, 108, 109, 199}, 200);
  const std::vector<std::vector<std::uint32_t>> want = {
      {divisor_of(300)}, {divisor_of(399)}, {divisor_of(400)}, {divisor_of(490)}};
  EXPECT_EQ(heard, want);
}

// Thousands of long names that share their first six characters still get one alias each, the
// numbers running on as the stem shortens to make room for them. (How long listing them takes is
// measured in the fuzzing notes, not asserted here.)
TEST(HostileDirectory, ThousandsOfCollidingNamesGetDistinctAliases) {
  TempDir dir;
  std::vector<std::string> host;
  for (int i = 0; i < 3000; ++i) {
    host.push_back("long name " + std::to_string(i) + ".snd");
    TempDir::write(host.back(), "");
  }
  const auto list = tune_list();
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list[9], "LONGNA~1.SND");
  std::sort(host.begin(), host.end());
  const auto names = pc::short_names(host);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(names[8], "LONGNA~9.SND");
  EXPECT_EQ(names[9], "LONGN~10.SND");
  EXPECT_EQ(names[99], "LONG~100.SND");
  EXPECT_EQ(names[999], "LON~1000.SND");
  EXPECT_EQ(names[2999], "LON~3000.SND");
}

TEST(HostileDirectory, NamesDosCannotSpellAreListedAndPlayedByTheirAliases) {
  TempDir dir;
  struct Case {
    const char* host;
    const char* dos;
  };
  // In host-name (byte) order, the order the list keeps.
  const Case cases[] = {
      {" lead space.snd", "LEADSP~1.SND"},      {"+++.snd", "_~1.SND"},
      {"a long tune name.snd", "ALONGT~1.SND"}, {"caf\xc3\xa9.snd", "CAF~1.SND"},
      {"toolongbase.snd", "TOOLON~1.SND"},      {"two.dots.snd", "TWODOT~1.SND"},
      {"\xc3\xa9\xc3\xa9.snd", "_~2.SND"},
  };
  std::vector<std::string> dos;
  std::vector<int> entries;
  std::vector<std::vector<std::uint32_t>> want;
  int i = 0;
  for (const Case& c : cases) {
    TempDir::write(c.host, snd_note(500 + 10 * i, 2));
    dos.push_back(c.dos);
    entries.push_back(BUILT_IN_NAMES + i);
    want.push_back({divisor_of(500 + 10 * i)});
    ++i;
  }
  TempDir::write("x.snd.bak", snd_note(900, 2));  // its alias keeps the extension BAK
  TempDir::write("song.sndx", snd_note(950, 2));  // its alias keeps SND, but its own name does not
  EXPECT_EQ(files_of(tune_list()), dos);
  EXPECT_EQ(play_entries(entries, BUILT_IN_NAMES + i), want);

  // Opened by the alias, in any case, the player reads the host file.
  testing::TestHost host;
  std::int16_t result = PLAY_OPEN_FAILED;
  pc::run(host, {}, [&] { result = play_tune_file("alongt~1.snd"); });
  EXPECT_EQ(result, PLAY_DONE);
  ASSERT_FALSE(host.speaker_log.empty());
  EXPECT_EQ(host.speaker_log[0].divisor, divisor_of(520));
}

TEST(HostileDirectory, NamesThatCollideEachPlayTheirOwnFile) {
  TempDir dir;
  // Host-name order; a real file named like an alias keeps its name and the aliases go round it.
  const std::pair<const char*, const char*> files[] = {
      {"LONGFI~1.SND", "LONGFI~1.SND"},      {"WALTZ.SND", "WALTZ.SND"},
      {"Waltz.Snd", "WALTZ~1.SND"},          {"longfilename1.snd", "LONGFI~2.SND"},
      {"longfilename2.snd", "LONGFI~3.SND"}, {"waltz.snd", "WALTZ~2.SND"},
  };
  std::vector<std::string> dos;
  std::vector<int> entries;
  std::vector<std::vector<std::uint32_t>> want;
  int i = 0;
  for (const auto& [host, name] : files) {
    TempDir::write(host, snd_note(600 + 25 * i, 2));
    dos.push_back(name);
    entries.push_back(BUILT_IN_NAMES + i);
    want.push_back({divisor_of(600 + 25 * i)});
    ++i;
  }
  EXPECT_EQ(files_of(tune_list()), dos);
  EXPECT_EQ(play_entries(entries, BUILT_IN_NAMES + i), want);
}

TEST(HostileDirectory, AnUnreadableFileIsListedAndPlaysNothing) {
  TempDir dir;
  TempDir::write("LOCKED.SND", snd_note(440, 2));
  TempDir::write("OPEN.SND", snd_note(660, 2));
  chmod("LOCKED.SND", 0);
  if (access("LOCKED.SND", R_OK) == 0) GTEST_SKIP() << "permissions do not stop this user reading";
  EXPECT_EQ(files_of(tune_list()), (std::vector<std::string>{"LOCKED.SND", "OPEN.SND"}));
  const std::vector<std::vector<std::uint32_t>> want = {{}, {divisor_of(660)}};
  EXPECT_EQ(play_entries({9, 10}, 11), want);
}

// Plays entry 9 from the menu at 2.5 s, with `change` made at `change_at` and Esc typed at
// `esc_at` (when given). Keeps the video memory before the menu opened and after the tune, the
// notes heard from the click until 18 s, and whether a key clicked at 18.5 s still sounds.
struct ChangedPlay {
  std::vector<std::uint8_t> before, after;
  std::vector<std::uint32_t> notes;
  bool answered = false;
};
ChangedPlay play_after_change(const std::function<void()>& change, double change_at,
                              double esc_at = 0) {
  std::string script = std::string(SKIP_TITLE) + testing::click_at(1.5, 80, 170) +
                       testing::click_at(2.5, 120, 60);  // cell 9
  if (esc_at > 0) script += "at " + std::to_string(esc_at) + " key esc\n";
  script += testing::click_at(18.5, 190, 100);  // A4
  Session session(script);
  ChangedPlay r;
  const auto video = [] {
    const std::uint8_t* m = pc::cga_memory();
    return std::vector<std::uint8_t>(m, m + pc::CGA_MEMORY_BYTES);
  };
  session.at(0.9, [&] { r.before = video(); });
  session.at(change_at, change);
  session.at(18, [&] { r.after = video(); });
  EXPECT_TRUE(session.run(19.5).stopped);
  r.notes = session.notes(2.5, 18);
  const auto answer = session.notes(18.5, 19.5);
  // The held A4 sounds, every note of it.
  r.answered = !answer.empty() && std::count(answer.begin(), answer.end(), 3025u) ==
                                      static_cast<std::ptrdiff_t>(answer.size());
  return r;
}

std::string notes_file(int count, int ticks) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += snd_note(300 + i, ticks);
  return bytes;
}

TEST(HostileDirectory, AFileDeletedOrReplacedAfterTheListWasBuiltPlaysNothing) {
  const std::function<void()> changes[] = {
      [] { fs::remove("A.SND"); },
      [] {
        fs::remove("A.SND");
        fs::create_directory("A.SND");
      },
      [] {
        fs::remove("A.SND");
        mkfifo("A.SND", 0644);  // opening it must not wait for a writer
      },
      [] {
        fs::remove("A.SND");
        fs::create_symlink("/dev/zero", "A.SND");  // a device that never ends
      },
  };
  for (const auto& change : changes) {
    TempDir dir;
    TempDir::write("A.SND", notes_file(5, 2));
    const auto r = play_after_change(change, 1);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.after, r.before);  // no finger drawn, the piano as it was
    EXPECT_TRUE(r.answered);
  }
}

TEST(HostileDirectory, AFileTruncatedBeforeOrWhileItPlaysPlaysWhatIsLeft) {
  struct Case {
    double at;           // when the file is cut: before the menu, or while it plays
    std::size_t bytes;   // what is left of 300 notes of 1 tick
    std::size_t played;  // notes heard
  };
  const Case cases[] = {
      {1, 12, 4},     // four whole records
      {1, 13, 4},     // and a frequency's low byte: its word reads as FF00h + b, sounding nothing
      {1, 0, 0},      //
      {3, 600, 200},  // while it plays: the first 512 bytes were read already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TempDir dir;
    TempDir::write("A.SND", notes_file(300, 1));
    const auto r = play_after_change(
        [&] { EXPECT_EQ(truncate("A.SND", static_cast<off_t>(c.bytes)), 0); }, c.at);
    ASSERT_GE(r.notes.size(), c.played) << c.bytes;
    for (std::size_t i = 0; i < c.played; ++i)
      EXPECT_EQ(r.notes[i], divisor_of(static_cast<int>(300 + i))) << c.bytes;
    // A word of FF00h + b is a negative frequency: it may sound, but nothing follows it.
    EXPECT_LE(r.notes.size(), c.played + (c.bytes % 3 != 0)) << c.bytes;
    EXPECT_EQ(r.after, r.before) << c.bytes;  // the last finger was lifted
    EXPECT_TRUE(r.answered) << c.bytes;
  }
}

TEST(HostileDirectory, AFileDeletedWhileItPlaysPlaysToItsEnd) {
  TempDir dir;
  TempDir::write("A.SND", notes_file(60, 1));
  const auto r = play_after_change([] { fs::remove("A.SND"); }, 3);
  EXPECT_EQ(r.notes.size(), 60u);
  EXPECT_TRUE(r.answered);
}

TEST(HostileDirectory, PipesDevicesAndDirectoriesAreNotListedAndNeverBlock) {
  TempDir dir;
  alarm(20);  // a blocking open would otherwise hang the suite
  TempDir::write("REAL.SND", snd_note(440, 2));
  mkfifo("PIPE.SND", 0644);
  fs::create_symlink("/dev/zero", "ZERO.SND");
  fs::create_symlink("/dev/null", "NULL.SND");
  fs::create_directory("folder");
  fs::create_directory_symlink("folder", "DIR.SND");
  fs::create_symlink("nowhere", "BROKEN.SND");
  EXPECT_EQ(files_of(tune_list()), std::vector<std::string>{"REAL.SND"});
  testing::TestHost host;
  std::vector<std::int16_t> results;
  pc::run(host, {}, [&] {
    for (const char* name : {"PIPE.SND", "ZERO.SND", "NULL.SND", "DIR.SND", "BROKEN.SND"})
      results.push_back(play_tune_file(name));
  });
  EXPECT_EQ(results, std::vector<std::int16_t>(5, PLAY_OPEN_FAILED));
  EXPECT_TRUE(host.speaker_log.empty());
  alarm(0);
}

long peak_resident_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HostileDirectory, ATwoGigabyteFilePlaysFromItsStartAndStopsOnEsc) {
  for (const int notes : {40, 0}) {
    TempDir dir;
    TempDir::write("BIG.SND", notes_file(notes, 2));
    {
      const int fd = open("BIG.SND", O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);  // sparse: the rest reads as zeros
      close(fd);
    }
    const long before = peak_resident_kb();
    // Esc a second into the tune; past its notes the file is rests of no length.
    const auto r = play_after_change([] {}, 1, 3.6);
    EXPECT_LT(peak_resident_kb() - before, 64 * 1024) << "the file was read into memory";
    // Notes of 2 ticks from 2.6 s: about nine of them before Esc, in the file's order.
    if (notes > 0) {
      EXPECT_GE(r.notes.size(), 8u);
      EXPECT_LE(r.notes.size(), 11u);
    } else {
      EXPECT_TRUE(r.notes.empty());
    }
    for (std::size_t i = 0; i < r.notes.size(); ++i)
      EXPECT_EQ(r.notes[i], divisor_of(static_cast<int>(300 + i)));
    EXPECT_TRUE(r.answered) << notes;
  }
}

}  // namespace
}  // namespace cgapiano
