// SND tunes to MIDI files and back: every built-in tune and hand-made ones come back byte for byte
// (adjacent rests as one), records a MIDI file cannot carry are named, and the commands leave an
// existing output alone when the input is bad.
#include "tools/sndtool/midi_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/tunes.h"
#include "tests/midi_bytes.h"
#include "tests/temp_dir.h"
#include "tools/sndtool/cli.h"
#include "tools/sndtool/midi_file.h"
#include "tools/sndtool/midi_import.h"
#include "tools/sndtool/midi_pitch.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {
namespace {

constexpr std::int16_t R = REST_FREQUENCY;

// What import gives back for an exported tune: adjacent rests joined and split again at 255.
std::vector<Record> rests_joined(const std::vector<Record>& records) {
  std::vector<Record> out;
  long rest = 0;
  const auto flush = [&] {
    for (; rest > 255; rest -= 255) out.push_back({R, 255});
    if (rest > 0) out.push_back({R, static_cast<int>(rest)});
    rest = 0;
  };
  for (const Record& r : records) {
    if (r.frequency == R) {
      rest += r.duration;
      continue;
    }
    flush();
    out.push_back(r);
  }
  flush();
  return out;
}

std::string round_trip(const std::vector<Record>& records) {
  const Exported e = export_midi(records);
  const Imported back = import_midi(e.bytes, {});
  EXPECT_EQ(back.error.message, "") << "at byte " << back.error.offset;
  return encode_snd(back.records);
}

TEST(MidiRoundTrip, EveryBuiltInTuneComesBackByteForByte) {
  for (const std::string& name : built_in_names()) {
    SCOPED_TRACE(name);
    const std::vector<Record> tune = *built_in_tune(name);
    EXPECT_EQ(round_trip(tune), encode_snd(rests_joined(tune)));
  }
}

struct HandMade {
  const char* name;
  std::vector<Record> records;
};

TEST(MidiRoundTrip, HandMadeTunesComeBackByteForByte) {
  const HandMade tunes[] = {
      {"keys off the table and repeats", {{277, 3}, {277, 3}, {278, 1}, {441, 7}, {1178, 2}}},
      {"lowest and highest reachable", {{7, 4}, {14080, 4}, {8000, 255}, {31, 1}}},
      {"leading, adjacent and closing rests", {{R, 3}, {R, 4}, {262, 2}, {R, 200}, {R, 100}}},
      {"long notes side by side", {{262, 255}, {262, 255}, {262, 1}, {330, 255}}},
      {"a tick each", {{100, 1}, {R, 1}, {200, 1}, {300, 1}, {R, 1}}},
  };
  for (const HandMade& t : tunes) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(round_trip(t.records), encode_snd(rests_joined(t.records)));
  }
}

// Any frequency a MIDI note reaches with a bend of two semitones comes back as itself.
TEST(MidiPitch, EveryReachableFrequencyComesBack) {
  for (int f = 1; f <= 32766; ++f) {
    const auto p = midi_pitch(static_cast<std::int16_t>(f));
    if (f < 7 || f > 14080) {
      EXPECT_FALSE(p) << f << " Hz";
      continue;
    }
    ASSERT_TRUE(p) << f << " Hz";
    EXPECT_EQ(note_frequency(p->note, p->bend, DEFAULT_BEND_RANGE), f);
  }
}

TEST(MidiPitch, UnbentKeysTakeTheTableAndOthersEqualTemperament) {
  const struct {
    int note, bend;
    std::int16_t hz;
  } cases[] = {{48, 0, 131},  {61, 0, 278}, {69, 0, 440},    {83, 0, 988},  {47, 0, 123},
               {84, 0, 1047}, {61, 1, 277}, {60, 4096, 277}, {0, -8192, 7}, {127, 8191, 14080}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.note) + " bent " + std::to_string(c.bend));
    EXPECT_EQ(note_frequency(c.note, c.bend, DEFAULT_BEND_RANGE), c.hz);
  }
}

TEST(MidiExport, WritesFormatZeroWithTheTempoAndTheEndAtTheTunesEnd) {
  const Exported e = export_midi({{R, 5}, {262, 9}, {R, 3}});
  MidiFile f;
  ASSERT_EQ(read_midi(e.bytes, f).message, "");
  EXPECT_EQ(f.format, 0);
  EXPECT_EQ(f.timing.ticks_per_quarter, EXPORT_TICKS_PER_QUARTER);
  ASSERT_EQ(f.tracks.size(), 1u);
  EXPECT_EQ(f.tracks[0].end_tick, 17u);
  ASSERT_EQ(f.tracks[0].events.size(), 3u);
  EXPECT_EQ(f.tracks[0].events[0].tempo, EXPORT_TEMPO);
  EXPECT_EQ(f.tracks[0].events[1].kind, MidiKind::NoteOn);
  EXPECT_EQ(f.tracks[0].events[1].tick, 5u);
  EXPECT_EQ(f.tracks[0].events[1].a, 60);
  EXPECT_EQ(f.tracks[0].events[2].kind, MidiKind::NoteOff);
  EXPECT_EQ(f.tracks[0].events[2].tick, 14u);
}

TEST(MidiExport, NamesTheRecordsItCannotCarry) {
  const Exported e = export_midi({{262, 2}, {0, 3}, {262, 0}, {-5, 1}, {3, 2}, {20000, 1}});
  EXPECT_EQ(export_report_text(e.left_out),
            "left out, lasting 0 ticks (a MIDI note cannot): record 3\n"
            "kept as rests, having a frequency of 0 or below (no MIDI note sounds it): records 2, "
            "4\n"
            "kept as rests, having a frequency no MIDI note reaches with a bend of 2 semitones: "
            "records 5, 6\n");
  EXPECT_EQ(encode_snd(import_midi(e.bytes, {}).records), encode_snd({{262, 2}, {R, 7}}));
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int sndtool(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int status = run_sndtool(args, o, e);
  out = o.str();
  err = e.str();
  return status;
}

TEST(MidiCommands, ImportOfAnExportWritesTheSameFile) {
  testing::TempDir dir;
  std::string out, err;
  ASSERT_EQ(sndtool({"export", "--builtin", "weasel", "-o", "w.mid"}, out, err), STATUS_OK) << err;
  EXPECT_EQ(out + err, "");
  ASSERT_EQ(sndtool({"import", "w.mid", "-o", "W.SND"}, out, err), STATUS_OK) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "w.mid: track 1 of 1: 56 notes\n");
  EXPECT_EQ(file_text("W.SND"), encode_snd(rests_joined(*built_in_tune("WEASEL"))));
}

TEST(MidiCommands, BadInputIsOneLineWithTheOffsetAndLeavesTheOutputAlone) {
  const struct {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"not midi", "hello", "sndtool: in.mid: byte 0: not a MIDI file\n"},
      {"cut off", testing::midi_header(0, 1, 96) + std::string("MTrk\0\0\0\x20", 8),
       "sndtool: in.mid: byte 14: a chunk of 32 bytes is cut off after 0\n"},
      {"no notes", testing::midi_header(0, 1, 96) + testing::midi_track(testing::end_of_track()),
       "sndtool: in.mid: byte 14: track 1 has no notes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::TempDir::write("in.mid", c.bytes);
    testing::TempDir::write("OUT.SND", "old");
    std::string out, err;
    EXPECT_EQ(sndtool({"import", "in.mid", "-o", "OUT.SND"}, out, err), STATUS_FAILED);
    EXPECT_EQ(err, c.line);
    EXPECT_EQ(out, "");
    EXPECT_EQ(file_text("OUT.SND"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2);
  }
}

}  // namespace
}  // namespace cgapiano::sndtool
