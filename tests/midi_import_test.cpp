// MIDI files to SND tunes: one voice, the tempo map in clock ticks, the piano's own pitches for
// unbent notes on the keys, and one clear error for a file that cannot be read.
#include "tools/sndtool/midi_import.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/tunes.h"
#include "pc/timer.h"
#include "tests/midi_bytes.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {
namespace {

using namespace cgapiano::testing;

constexpr std::int16_t R = REST_FREQUENCY;
constexpr int C4 = 60, D4 = 62, E4 = 64, F4 = 65, G4 = 67, C6 = 84;

// One format-0 track at 96 ticks a quarter and the default 120 beats a minute: a quarter note is
// 9.1033 clock ticks.
std::string format0(const std::string& events, int division = 96) {
  return midi_header(0, 1, division) + midi_track(events + end_of_track());
}

struct ImportCase {
  const char* name;
  std::string bytes;
  ImportOptions options;
  std::vector<Record> records;
  ImportReport report;  // the counts that must come out; track and notes are checked elsewhere
};

ImportOptions with_fold() {
  ImportOptions o;
  o.fold = true;
  return o;
}

ImportOptions keeping_silence() {
  ImportOptions o;
  o.keep_silence = true;
  return o;
}

ImportReport counts(std::size_t covered, std::size_t too_short, std::size_t folded,
                    std::size_t beyond, std::size_t split) {
  ImportReport r;
  r.covered = covered;
  r.too_short = too_short;
  r.folded = folded;
  r.beyond_keys = beyond;
  r.split = split;
  return r;
}

std::vector<ImportCase> import_cases() {
  std::vector<ImportCase> c;
  // Five quarters: boundaries at 9.10, 18.21, 27.31, 36.41, 45.52 round to 9 18 27 36 46, so the
  // fifth gets the tick the others lost and the total stays 46.
  c.push_back({"QuartersRoundOnTheRunningTime",
               format0(note_on(0, C4) + note_off(96, C4) + note_on(0, D4) + note_off(96, D4) +
                       note_on(0, E4) + note_off(96, E4) + note_on(0, F4) + note_off(96, F4) +
                       note_on(0, G4) + note_off(96, G4)),
               {},
               {{262, 9}, {294, 9}, {330, 9}, {349, 9}, {392, 10}},
               {}});
  // Format 1: the tempo map in its own track, doubling the speed after two quarters.
  c.push_back({"Format1TempoTrackGovernsTheNoteTrack",
               midi_header(1, 2, 96) +
                   midi_track(tempo_event(0, 500000) + tempo_event(192, 250000) + end_of_track()) +
                   midi_track(note_on(0, C4) + note_off(96, C4) + note_on(0, D4) +
                              note_off(96, D4) + note_on(0, E4) + note_off(96, E4) +
                              note_on(0, F4) + note_off(96, F4) + end_of_track()),
               {},
               {{262, 9}, {294, 9}, {330, 5}, {349, 4}},
               {}});
  // Running status, note-offs as note-ons of velocity 0.
  c.push_back({"RunningStatusAndVelocityZeroOffs",
               format0(midi_event(0, {0x90, C4, 80}) + midi_event(96, {C4, 0}) +
                       midi_event(0, {E4, 80}) + midi_event(96, {E4, 0})),
               {},
               {{262, 9}, {330, 9}},
               {}});
  c.push_back({"ChordSoundsItsHighestNote",
               format0(note_on(0, C4) + note_on(0, E4) + note_on(0, G4) + note_off(96, C4) +
                       note_off(0, E4) + note_off(0, G4)),
               {},
               {{392, 9}},
               counts(2, 0, 0, 0, 0)});
  // E4 over a held C4: C4 until E4 comes, and again once E4 ends.
  c.push_back({"OverlapHandsTheVoiceBackToTheLowerNote",
               format0(note_on(0, C4) + note_on(96, E4) + note_off(96, E4) + note_off(96, C4)),
               {},
               {{262, 9}, {330, 9}, {262, 9}},
               {}});
  c.push_back({"ReStruckNoteStartsANewRecord",
               format0(note_on(0, C4) + note_on(96, C4) + note_off(96, C4)),
               {},
               {{262, 9}, {262, 9}},
               {}});
  // A semitone up from C4 is equal-tempered C#4, 277 Hz, not the key's 278.
  c.push_back({"BentNoteTakesItsEqualTemperedPitch",
               format0(bend_event(0, 4096) + note_on(0, C4) + note_off(96, C4) + bend_event(0, 0) +
                       note_on(0, C4 + 1) + note_off(96, C4 + 1)),
               {},
               {{277, 9}, {278, 9}},
               {}});
  // RPN 0 widens the bend to 12 semitones: half of it is F#4, 370 Hz (the key has 371).
  c.push_back({"BendRangeFromRpnZero",
               format0(midi_event(0, {0xB0, 101, 0}) + midi_event(0, {0xB0, 100, 0}) +
                       midi_event(0, {0xB0, 6, 12}) + bend_event(0, 4096) + note_on(0, C4) +
                       note_off(96, C4)),
               {},
               {{370, 9}},
               {}});
  c.push_back({"BendDuringANoteChangesItsPitch",
               format0(note_on(0, C4) + bend_event(96, -8192) + note_off(96, C4)),
               {},
               {{262, 9}, {233, 9}},
               {}});
  // C6 is past the top key: kept at its tempered 1047 Hz, or folded onto C5's key (523).
  c.push_back({"NoteBeyondTheKeysKeepsItsPitch",
               format0(note_on(0, C6) + note_off(96, C6)),
               {},
               {{1047, 9}},
               counts(0, 0, 0, 1, 0)});
  c.push_back({"FoldMovesANoteOntoTheKeys",
               format0(note_on(0, C6) + note_off(96, C6)),
               with_fold(),
               {{523, 9}},
               counts(0, 0, 1, 0, 0)});
  c.push_back({"ZeroLengthNoteIsDropped",
               format0(note_on(0, C4) + note_off(96, C4) + note_on(0, G4) + note_off(0, G4) +
                       note_on(0, E4) + note_off(96, E4)),
               {},
               {{262, 9}, {330, 9}},
               counts(0, 1, 0, 0, 0)});
  // Silence between notes is kept; before the first and after the last, up to the track's end,
  // only when asked.
  const std::string gaps =
      midi_header(0, 1, 96) + midi_track(note_on(96, C4) + note_off(96, C4) + note_on(192, E4) +
                                         note_off(96, E4) + end_of_track(96));
  c.push_back(
      {"GapsBecomeRestsAndTheEndsAreTrimmed", gaps, {}, {{262, 9}, {R, 18}, {330, 10}}, {}});
  c.push_back({"GapsAndTheEndsBecomeRestsWhenSilenceIsKept",
               gaps,
               keeping_silence(),
               {{R, 9}, {262, 9}, {R, 18}, {330, 10}, {R, 9}},
               {}});
  // 60 quarters of silence first: 546 ticks, three records of rest when kept, none trimmed. The
  // second note ends at 122 quarters, 1110.6 ticks, so it gets the tick the first one lost.
  const std::string long_wait =
      format0(note_on(96 * 60, C4) + note_off(96, C4) + note_on(96 * 60, E4) + note_off(96, E4));
  c.push_back({"LongSilenceTrimmedIsNotSaidToBeSplit",
               long_wait,
               {},
               {{262, 9}, {R, 255}, {R, 255}, {R, 36}, {330, 10}},
               counts(0, 0, 0, 0, 1)});
  c.push_back({"LongSilenceKeptIsSplit",
               long_wait,
               keeping_silence(),
               {{R, 255}, {R, 255}, {R, 36}, {262, 9}, {R, 255}, {R, 255}, {R, 36}, {330, 10}},
               counts(0, 0, 0, 0, 2)});
  // 60 quarters are 546.2 ticks: 255 + 255 + 36.
  c.push_back({"LongNoteSplitsAt255Ticks",
               format0(note_on(0, C4) + note_off(96 * 60, C4)),
               {},
               {{262, 255}, {262, 255}, {262, 36}},
               counts(0, 0, 0, 0, 1)});
  // 25 frames of 40 ticks: a tick is a millisecond, 500 of them 9.10 clock ticks.
  c.push_back({"SmpteTimeIgnoresTempo",
               midi_header(0, 1, 0xE728) + midi_track(tempo_event(0, 100000) + note_on(0, C4) +
                                                      note_off(500, C4) + end_of_track()),
               {},
               {{262, 9}},
               {}});
  return c;
}

class ImportFile : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportFile, GivesTheExactSndBytes) {
  const ImportCase& c = GetParam();
  const Imported got = import_midi(c.bytes, c.options);
  ASSERT_EQ(got.error.message, "") << "at byte " << got.error.offset;
  EXPECT_EQ(encode_snd(got.records), encode_snd(c.records));
  EXPECT_EQ(got.report.covered, c.report.covered);
  EXPECT_EQ(got.report.too_short, c.report.too_short);
  EXPECT_EQ(got.report.folded, c.report.folded);
  EXPECT_EQ(got.report.beyond_keys, c.report.beyond_keys);
  EXPECT_EQ(got.report.split, c.report.split);
}

INSTANTIATE_TEST_SUITE_P(Midi, ImportFile, ::testing::ValuesIn(import_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Three tracks: a tempo track, one of two notes on channels 1 and 2, one of three notes.
std::string three_tracks() {
  return midi_header(1, 3, 96) + midi_track(tempo_event(0, 500000) + end_of_track()) +
         midi_track(note_on(0, C4, 0) + note_off(96, C4, 0) + note_on(0, E4, 1) +
                    note_off(96, E4, 1) + end_of_track()) +
         midi_track(note_on(0, G4) + note_off(96, G4) + note_on(0, G4) + note_off(96, G4) +
                    note_on(0, G4) + note_off(96, G4) + end_of_track());
}

TEST(ImportTrack, WithoutAChoiceTakesTheHighestPartAndSaysWhy) {
  const Imported got = import_midi(three_tracks(), {});
  ASSERT_EQ(got.error.message, "");
  EXPECT_EQ(got.report.track, 3);
  EXPECT_EQ(got.report.channel, 1);
  EXPECT_EQ(got.report.notes, 3u);
  EXPECT_EQ(encode_snd(got.records), encode_snd({{392, 9}, {392, 9}, {392, 9}}));
  EXPECT_EQ(import_report_text(got.report),
            "track 3 of 3, channel 1, taken as the tune: the highest part with few chords that "
            "sounds for much of the song; 3 notes\n");
}

TEST(ImportTrack, TrackChannelAndTransposeSelectAndShift) {
  ImportOptions o;
  o.track = 2;
  o.channel = 2;
  o.transpose = -4;  // E4 down to C4
  const Imported got = import_midi(three_tracks(), o);
  ASSERT_EQ(got.error.message, "");
  EXPECT_EQ(encode_snd(got.records), encode_snd({{262, 9}}));
}

TEST(ImportReport, SaysEveryChangeItMade) {
  const std::string file =
      format0(note_on(0, C4) + note_on(0, E4) + note_off(96, C4) + note_off(0, E4) +
              note_on(0, C6) + note_off(96 * 30, C6) + note_on(0, G4) + note_off(0, G4));
  const Imported got = import_midi(file, {});
  ASSERT_EQ(got.error.message, "");
  EXPECT_EQ(import_report_text(got.report),
            "track 1 of 1, channel 1, the only part besides any percussion; 4 notes\n"
            "1 note dropped: a higher note sounded all the while\n"
            "1 note dropped: shorter than half a clock tick\n"
            "1 note beyond the keys kept at their pitch, marking no key (--fold moves such notes "
            "onto the keys)\n"
            "1 note or rest longer than 255 ticks split into records of 255\n");
}

// The file's total stays within one clock tick of its true length through many tempo changes
// and odd note lengths, where rounding each note alone would drift by many ticks.
TEST(ImportTiming, TotalStaysWithinOneTickOfTheFilesLength) {
  std::string events;
  long double micros = 0;
  std::uint32_t tempo = 500000;
  for (int i = 0; i < 400; ++i) {
    const std::uint32_t length = 7 + i % 13;
    events += note_on(0, C4 + i % 24) + note_off(length, C4 + i % 24);
    micros += static_cast<long double>(length) * tempo / 24;
    tempo = 300000 + (i * 7919) % 400000;
    events += tempo_event(0, tempo);
  }
  const Imported got = import_midi(format0(events, 24), {});
  ASSERT_EQ(got.error.message, "");
  long total = 0;
  for (const Record& r : got.records) total += r.duration;
  const long double exact = micros / 1e6L / static_cast<long double>(pc::TICK_SECONDS);
  EXPECT_LE(std::fabs(static_cast<long double>(total) - exact), 0.5L) << "exact " << exact;
  EXPECT_EQ(got.records.size(), 400u);
}

struct ErrorCase {
  const char* name;
  std::string bytes;
  std::size_t offset;
  const char* message;
};

std::vector<ErrorCase> error_cases() {
  const std::string good = format0(note_on(0, C4) + note_off(96, C4));
  std::vector<ErrorCase> c;
  c.push_back({"NotAMidiFile", "RIFF....WAVEfmt ", 0, "not a MIDI file"});
  c.push_back({"EmptyFile", "", 0, "not a MIDI file"});
  c.push_back({"HeaderCutOff", good.substr(0, 10), 4, "the header chunk is cut off"});
  c.push_back({"TrackChunkCutOff", good.substr(0, good.size() - 3), 14,
               "a chunk of 12 bytes is cut off after 9"});
  c.push_back({"ChunkHeaderCutOff", good + "MTr", 34, "a chunk header is cut off"});
  c.push_back({"NoNotes", format0(tempo_event(0, 400000)), NO_OFFSET, "no notes in the file"});
  c.push_back({"TempoOfZero", format0(tempo_event(0, 0) + note_on(0, C4) + note_off(96, C4)), 23,
               "a tempo of 0 microseconds a quarter note"});
  c.push_back({"DivisionOfZero", midi_header(0, 1, 0) + midi_track(end_of_track()), 12,
               "0 ticks a quarter note"});
  c.push_back({"DataWithoutStatus", format0(midi_event(0, {C4, 100})), 23,
               "a data byte with no status before it"});
  c.push_back({"EventCutOffByItsTrack",
               midi_header(0, 1, 96) + midi_track(midi_event(0, {0x90, C4})), 25,
               "the track ends inside an event"});
  c.push_back({"DeltaTooLong", midi_header(0, 1, 96) + midi_track("\x81\x81\x81\x81\x01"), 22,
               "a delta time is cut off or too long"});
  c.push_back(
      {"FormatTwo", midi_header(2, 1, 96) + midi_track(end_of_track()), 8, "format 2 is not read"});
  c.push_back({"LongerThanADay", format0(note_on(0, C4) + note_off(0x0FFFFFFF, C4), 1), 14,
               "the tune would play for longer than a day"});
  return c;
}

class ImportError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImportError, NamesTheByteOffsetAndGivesNoRecords) {
  const ErrorCase& c = GetParam();
  const Imported got = import_midi(c.bytes, {});
  EXPECT_EQ(got.error.message, c.message);
  EXPECT_EQ(got.error.offset, c.offset);
  EXPECT_TRUE(got.records.empty());
}

INSTANTIATE_TEST_SUITE_P(Midi, ImportError, ::testing::ValuesIn(error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cgapiano::sndtool
