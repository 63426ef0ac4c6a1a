// The import's default takes the melody of real MIDI files nobody here wrote: Debian's
// planetblupi-music-midi (a game's ten tunes) and mma's examples. Their licences (GPL) would bind
// the repository if the files were copied in, so the test reads the installed packages and skips
// when they are not there (tools/test.sh installs both).
//
// Each file's melody parts were marked by hand: for mma's examples, from the .mma source beside
// each file, which names the track its melody is written into (Solo, Melody-...); for the game's
// tunes, from the parts' names and by reading their notes (a line that moves through a phrase,
// against repeated chords, arpeggios and basses). Where the melody passes between parts, or one
// part doubles another, each of them is marked. Files with no part a listener would call the tune
// are left out of the table: the game's music005..009 are chord riffs and grooves over drums, and
// most of mma's examples are accompaniments alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/sndtool/midi_import.h"

namespace cgapiano::sndtool {
namespace {

struct Part {
  int track, channel;
};

struct MelodyFile {
  const char* path;
  std::vector<Part> melody;
  const char* how;  // how the melody was told
};

constexpr const char* BLUPI = "/usr/share/planetblupi/music/";
constexpr const char* MMA = "/usr/share/doc/mma/examples/";

const MelodyFile TABLE[] = {
    {"music000.mid", {{2, 1}, {6, 4}, {8, 6}}, "Melody 1..3 take the tune in turns"},
    {"music001.mid", {{2, 1}, {6, 4}, {8, 6}}, "Melody-1..3 take the tune in turns"},
    {"music002.mid", {{2, 1}, {6, 4}, {8, 6}}, "Melody 1..3 take the tune in turns"},
    {"music003.mid", {{2, 1}, {6, 4}, {8, 6}}, "Melody 1..3 take the tune in turns"},
    {"music004.mid", {{2, 7}}, "the guitar's line over clavinet stabs, slap bass and drums"},
    {"midi-inc/mid2seq/countme.mid", {{2, 1}, {3, 2}}, "two tracks named Vocal Melody"},
    {"midi-inc/frankie.mid", {{10, 16}, {6, 12}}, "Solo and Solo-Clr play the recorded choruses"},
    {"midi-inc/frankie2.mid", {{7, 16}}, "Solo plays the recorded melody with harmony"},
    {"midi-inc/frankie3.mid", {{8, 16}, {6, 14}}, "Solo and Solo-2 play the two recordings"},
    {"solo/solo.mid", {{7, 15}}, "Solo, Mary Had a Little Lamb; Solo-Harmony under it"},
    {"solo/solo-sequence.mid", {{2, 15}}, "Melody-AltoSax"},
    {"volume/volumes.mid", {{2, 15}}, "Solo, Mary Had a Little Lamb with harmony"},
    {"harmony/harmony.mid", {{8, 16}}, "Solo-1; Solo-2 and Solo-3 play harmony only"},
    {"harmony/smile.mid", {{4, 15}}, "Solo, the intro of A Certain Smile"},
    {"delay/round.mid", {{3, 16}, {2, 15}}, "Row Your Boat in Solo and, as a round, Solo-1"},
    {"delay/solo.mid", {{5, 12}, {4, 11}, {2, 9}}, "Solo and its delayed copies Solo-1, Solo-2"},
    {"riffs/riffs.mid", {{5, 13}}, "Solo, a melody line"},
    {"misc/midinote.mid", {{8, 15}}, "Solo, the intro of Julia"},
    {"misc/truncate.mid", {{8, 12}}, "Solo, a scale-like riff"},
    {"triggers/hits.mid", {{7, 14}}, "Solo over a bolero"},
};

std::string path_of(const MelodyFile& f) {
  const std::string p = f.path;
  return (p.starts_with("music") ? BLUPI : MMA) + p;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// At least 9 files in 10 must come out with a melody part.
TEST(ImportMelody, TheDefaultTakesTheMelodyOfRealFiles) {
  if (!std::filesystem::exists(BLUPI) || !std::filesystem::exists(MMA))
    GTEST_SKIP() << "needs Debian's planetblupi-music-midi and mma packages installed";
  int present = 0, hits = 0;
  std::string misses;
  for (const MelodyFile& f : TABLE) {
    const std::string path = path_of(f);
    if (!std::filesystem::exists(path)) continue;
    ++present;
    const Imported got = import_midi(bytes_of(path), {});
    if (!got.error.message.empty()) {
      misses += "\n  " + path + ": " + got.error.message;
      continue;
    }
    bool melody = false;
    for (const Part& p : f.melody)
      melody = melody || (got.report.track == p.track && got.report.channel == p.channel);
    if (melody)
      ++hits;
    else
      misses += "\n  " + path + ": took " + got.report.taken + "; the melody: " + f.how;
  }
  ASSERT_GE(present, 10) << "too few of the table's files are installed to measure";
  EXPECT_GE(hits * 10, present * 9) << hits << " of " << present << " files:" << misses;
}

}  // namespace
}  // namespace cgapiano::sndtool
