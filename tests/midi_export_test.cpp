// SND tunes to MIDI files and back: every built-in tune and hand-made ones come back byte for byte
// (adjacent rests as one), records a MIDI file cannot carry are named, and the commands leave an
// existing output alone when the input is bad.
#include "tools/sndtool/midi_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/tunes.h"
#include "tests/midi_bytes.h"
#include "tests/temp_dir.h"
#include "tools/sndtool/cli.h"
#include "tools/sndtool/info.h"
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
  ImportOptions keep;
  keep.keep_silence = true;
  const Imported back = import_midi(e.bytes, keep);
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

// Without --keep-silence the import leaves out just the rests before the first note and after
// the last.
TEST(MidiRoundTrip, TheEndsSilenceIsTrimmedByDefault) {
  const std::vector<Record> tune = {{R, 3}, {R, 4}, {262, 2}, {R, 200}, {330, 1}, {R, 100}};
  const Imported back = import_midi(export_midi(tune).bytes, {});
  ASSERT_EQ(back.error.message, "");
  EXPECT_EQ(encode_snd(back.records), encode_snd({{262, 2}, {R, 200}, {330, 1}}));
}

TEST(MidiRoundTrip, HandMadeTunesComeBackByteForByte) {
  const HandMade tunes[] = {
      {"keys off the table and repeats", {{277, 3}, {277, 3}, {278, 1}, {441, 7}, {1178, 2}}},
      {"the default bend's ends", {{8, 4}, {14080, 4}, {8000, 255}, {31, 1}}},
      {"beyond them and back", {{1, 3}, {440, 1}, {7, 2}, {14081, 1}, {32766, 4}, {262, 2}}},
      {"leading, adjacent and closing rests", {{R, 3}, {R, 4}, {262, 2}, {R, 200}, {R, 100}}},
      {"long notes side by side", {{262, 255}, {262, 255}, {262, 1}, {330, 255}}},
      {"a tick each", {{100, 1}, {R, 1}, {200, 1}, {300, 1}, {R, 1}}},
  };
  for (const HandMade& t : tunes) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(round_trip(t.records), encode_snd(rests_joined(t.records)));
  }
}

// The pitch a synthesizer plays for a note, bend and range, in hertz.
double played(int note, int bend, double range) {
  return 440.0 * std::exp2((note - 69 + bend * range / 8192) / 12.0);
}

double cents_between(double a, double b) {
  return std::fabs(1200 * std::log2(a / b));
}

// Every frequency a record can hold is written within half a cent and read back as itself; the
// default two semitones of bend serve from 8 to 14080 Hz, a range of the pitch's own beyond.
TEST(MidiPitch, EveryFrequencyIsWrittenWithinHalfACentAndComesBack) {
  for (int f = 1; f <= 32766; ++f) {
    const auto p = midi_pitch(static_cast<std::int16_t>(f));
    ASSERT_TRUE(p) << f << " Hz";
    EXPECT_EQ(note_frequency(p->note, p->bend, p->range.value()), f) << f << " Hz";
    EXPECT_LE(cents_between(played(p->note, p->bend, p->range.value()), f), 0.5) << f << " Hz";
    if (f >= 8 && f <= 14080) {
      EXPECT_EQ(p->range, BendRange{}) << f << " Hz";
    }
  }
  EXPECT_FALSE(midi_pitch(0));
  EXPECT_FALSE(midi_pitch(-5));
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
  MidiHeader h;
  ASSERT_EQ(read_header(e.bytes, h).message, "");
  EXPECT_EQ(h.format, 0);
  EXPECT_EQ(h.timing.ticks_per_quarter, EXPORT_TICKS_PER_QUARTER);
  ChunkReader chunks(e.bytes, h.chunks);
  MidiChunk chunk;
  MidiError error;
  ASSERT_TRUE(chunks.next(chunk, error));
  EXPECT_TRUE(chunk.track);
  EXPECT_EQ(chunk.end, e.bytes.size());
  EXPECT_FALSE(chunks.next(chunk, error));
  EXPECT_EQ(error.message, "");
  TrackReader track(e.bytes, chunk);
  std::vector<MidiEvent> events;
  for (MidiEvent ev; track.next(ev);) events.push_back(ev);
  EXPECT_EQ(track.error().message, "");
  EXPECT_EQ(track.tick(), 17u);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].tempo, EXPORT_TEMPO);
  // 262 Hz is C4 bent 2.4 cents up, to the piano's own pitch.
  EXPECT_EQ(events[1].kind, MidiKind::PitchBend);
  EXPECT_EQ(events[1].tick, 5u);
  EXPECT_EQ(events[2].kind, MidiKind::NoteOn);
  EXPECT_EQ(events[2].tick, 5u);
  EXPECT_EQ(events[2].a, 60);
  EXPECT_EQ(events[3].kind, MidiKind::NoteOff);
  EXPECT_EQ(events[3].tick, 14u);
}

TEST(MidiExport, NamesTheRecordsItCannotCarry) {
  const Exported e = export_midi({{262, 2}, {0, 3}, {262, 0}, {-5, 1}, {3, 2}, {20000, 1}});
  EXPECT_EQ(export_report_text(e.left_out),
            "left out, lasting 0 ticks (a MIDI note cannot): record 3\n"
            "kept as rests, having a frequency of 0 or below (no MIDI note sounds it): records 2, "
            "4\n");
  ImportOptions keep;
  keep.keep_silence = true;
  EXPECT_EQ(encode_snd(import_midi(e.bytes, keep).records),
            encode_snd({{262, 2}, {R, 4}, {3, 2}, {20000, 1}}));
}

// As info's findings: the first few named, the rest counted, and no more kept than info keeps.
TEST(MidiExport, ALongListOfRecordsLeftOutIsCut) {
  const std::vector<Record> silent(2000, Record{0, 1});
  const Exported e = export_midi(silent);
  ASSERT_EQ(e.left_out.size(), 1u);
  EXPECT_EQ(e.left_out[0].count, 2000u);
  EXPECT_EQ(e.left_out[0].records.size(), FINDING_RECORDS_KEPT);
  EXPECT_EQ(export_report_text(e.left_out),
            "kept as rests, having a frequency of 0 or below (no MIDI note sounds it): records 1, "
            "2, 3, 4, 5, 6 and 1994 more\n");
}

// Each record's note as a synthesizer plays it from the file: the note, the bend and the bend
// range that RPN 0 set, read back event by event.
std::vector<double> played_notes(const std::string& file) {
  MidiHeader h;
  EXPECT_EQ(read_header(file, h).message, "");
  ChunkReader chunks(file, h.chunks);
  MidiChunk chunk;
  MidiError error;
  EXPECT_TRUE(chunks.next(chunk, error));
  TrackReader track(file, chunk);
  std::vector<double> notes;
  int bend = 0, rpn_msb = 127, rpn_lsb = 127, semitones = 2, cents = 0;
  for (MidiEvent e; track.next(e);) {
    if (e.kind == MidiKind::PitchBend) bend = e.a;
    if (e.kind == MidiKind::Controller) {
      if (e.a == 101) rpn_msb = e.b;
      if (e.a == 100) rpn_lsb = e.b;
      if (rpn_msb == 0 && rpn_lsb == 0 && e.a == 6) semitones = e.b;
      if (rpn_msb == 0 && rpn_lsb == 0 && e.a == 38) cents = e.b;
    }
    if (e.kind == MidiKind::NoteOn) notes.push_back(played(e.a, bend, semitones + cents / 100.0));
  }
  EXPECT_EQ(track.error().message, "");
  return notes;
}

TEST(MidiExport, EveryNoteSoundsWithinHalfACentOfItsRecord) {
  const struct {
    const char* name;
    std::int16_t frequency;
  } cases[] = {
      {"C#4 of the table", 278},
      {"D#4", 312},
      {"F#4", 371},
      {"G#4", 416},
      {"A#4", 467},
      {"C#5", 555},
      {"D#5", 623},
      {"F#5", 741},
      {"G#5", 832},
      {"A#5", 934},
      {"C4, white", 262},
      {"A4, exact", 440},
      {"lowest", 1},
      {"below the default bend", 7},
      {"above it", 14081},
      {"high", 20000},
      {"highest", 32766},
  };
  std::vector<Record> tune;
  for (const auto& c : cases) tune.push_back({c.frequency, 2});
  const std::vector<double> notes = played_notes(export_midi(tune).bytes);
  ASSERT_EQ(notes.size(), tune.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_LE(cents_between(notes[i], cases[i].frequency), 0.5) << notes[i] << " Hz";
  }
  // The bend range goes wide and back as the notes need, and the tune comes back whole.
  EXPECT_EQ(round_trip(tune), encode_snd(tune));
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
  EXPECT_EQ(err,
            "w.mid: track 1 of 1, channel 1, the only part besides any percussion; 56 notes\n");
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
       "sndtool: in.mid: no notes in the file\n"},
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
