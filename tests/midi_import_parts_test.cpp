// Which part of a MIDI file the import takes: percussion left out, a part named for the tune, the
// highest part with few chords that sounds for much of the song; what --track and --channel take;
// what --list shows; and the highest note of many held, found by the index as by looking at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "data/tunes.h"
#include "pc/timer.h"
#include "tests/midi_bytes.h"
#include "tools/sndtool/midi_import.h"
#include "tools/sndtool/midi_pitch.h"

namespace cgapiano::sndtool {
namespace {

using namespace cgapiano::testing;

constexpr int QUARTER = 96;
constexpr int DRUMS = 9;  // channel 10, counted from 0

// Notes one after another, a quarter each.
std::string line(const std::vector<int>& notes, int channel = 0) {
  std::string s;
  for (const int n : notes) s += note_on(0, n, channel) + note_off(QUARTER, n, channel);
  return s;
}

// Chords one after another, a quarter each.
std::string chords(const std::vector<std::vector<int>>& chords, int channel = 0) {
  std::string s;
  for (const auto& c : chords) {
    for (const int n : c) s += note_on(0, n, channel);
    for (std::size_t i = 0; i < c.size(); ++i) s += note_off(i == 0 ? QUARTER : 0, c[i], channel);
  }
  return s;
}

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

std::string song(const std::vector<std::string>& tracks) {
  std::string s = midi_header(1, static_cast<int>(tracks.size()) + 1, QUARTER) +
                  midi_track(tempo_event(0, 500000) + end_of_track());
  for (const std::string& t : tracks) s += midi_track(t + end_of_track());
  return s;
}

const std::string TUNE = repeat(line({64, 65, 67, 69, 67, 65, 64, 62}), 2);
const std::string HIGH_LINE = repeat(line({79, 81, 83, 84}), 4);
const std::string HIGH_CHORDS = repeat(chords({{60, 64, 72}, {62, 65, 74}}), 8);

struct ChoiceCase {
  const char* name;
  std::string file;
  ImportOptions options;
  int track, channel;  // channel 0: every channel of the track but percussion
  PartReason reason;
};

ImportOptions on_track(int t) {
  ImportOptions o;
  o.track = t;
  return o;
}
ImportOptions on_channel(int c) {
  ImportOptions o;
  o.channel = c;
  return o;
}

std::vector<ChoiceCase> choice_cases() {
  std::vector<ChoiceCase> c;
  c.push_back({"PercussionIsLeftOut",
               song({repeat(line({81, 81, 81, 81}, DRUMS), 8), TUNE}),
               {},
               3,
               1,
               PartReason::OnlyPart});
  c.push_back({"ANameSaysWhichIsTheTune",
               song({track_name("Piano") + HIGH_LINE, track_name("Melody") + TUNE}),
               {},
               3,
               1,
               PartReason::Named});
  c.push_back({"ANameOfAnAccompanimentIsNoTuneThoughItSaysVocal",
               song({track_name("Vocal Backup") + HIGH_LINE, track_name("Vocal") + TUNE}),
               {},
               3,
               1,
               PartReason::Named});
  c.push_back(
      {"ChordsCountAgainstAPart", song({HIGH_CHORDS, TUNE}), {}, 3, 1, PartReason::Highest});
  c.push_back(
      {"AHighOrnamentOfAMomentLoses", song({line({96, 98}), TUNE}), {}, 3, 1, PartReason::Highest});
  c.push_back(
      {"WithNoNamesTheHighestLineWins", song({TUNE, HIGH_LINE}), {}, 3, 1, PartReason::Highest});
  c.push_back(
      {"ChannelsOfOneTrackArePartsOfTheirOwn",
       midi_header(0, 1, QUARTER) +
           midi_track(TUNE + repeat(chords({{60, 64, 72}, {62, 65, 74}}, 1), 8) + end_of_track()),
       {},
       1,
       1,
       PartReason::Highest});
  c.push_back({"ATrackAskedForIsTakenWholeButForPercussion",
               song({TUNE + line({72, 74}, 1) + line({90, 90}, DRUMS)}), on_track(2), 2, 0,
               PartReason::Asked});
  c.push_back({"AChannelAskedForIsLookedForInEveryTrack",
               song({TUNE, HIGH_LINE, line({50, 52}, 3)}), on_channel(1), 3, 1,
               PartReason::Highest});
  c.push_back({"PercussionAskedForIsTaken", song({repeat(line({81, 81}, DRUMS), 8), TUNE}),
               on_channel(10), 2, 10, PartReason::Asked});
  return c;
}

class ImportChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ImportChoice, TakesThePartAndSaysWhy) {
  const ChoiceCase& c = GetParam();
  const Imported got = import_midi(c.file, c.options);
  ASSERT_EQ(got.error.message, "");
  EXPECT_EQ(got.report.track, c.track);
  EXPECT_EQ(got.report.channel, c.channel);
  EXPECT_EQ(got.report.reason, c.reason);
  EXPECT_EQ(got.report.taken.substr(0, got.report.taken.find(',')),
            "track " + std::to_string(c.track) + " of " + std::to_string(got.report.tracks));
}

INSTANTIATE_TEST_SUITE_P(Parts, ImportChoice, ::testing::ValuesIn(choice_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImportChoice, ATrackTakenWholeSoundsItsChannelsButNotItsPercussion) {
  // E4 on channel 1 under G4 on channel 2, with a high drum over both.
  const std::string file =
      song({note_on(0, 64) + note_on(0, 67, 1) + note_on(0, 90, DRUMS) + note_off(QUARTER, 64) +
            note_off(0, 67, 1) + note_off(0, 90, DRUMS)});
  const Imported got = import_midi(file, on_track(2));
  ASSERT_EQ(got.error.message, "");
  EXPECT_EQ(encode_snd(got.records), encode_snd({{392, 9}}));
  EXPECT_EQ(got.report.taken, "track 2 of 2, every channel but percussion, as asked");
}

TEST(ImportChoice, TheLineSaysTheNameAndInstrument) {
  const std::string file =
      song({track_name("  Lead\x1b[1m  ") + program_change(73) + TUNE, line({40, 41}, 2)});
  const Imported got = import_midi(file, {});
  ASSERT_EQ(got.error.message, "");
  EXPECT_EQ(got.report.taken,
            "track 2 of 3, channel 1 (\"Lead\\x1b[1m\", Flute), taken as the tune: its name says "
            "so");
}

struct RefusalCase {
  const char* name;
  std::string file;
  ImportOptions options;
  std::size_t offset;
  const char* message;
};

std::vector<RefusalCase> refusal_cases() {
  std::vector<RefusalCase> c;
  // The tempo track at byte 14 is 11 bytes long, so the second starts at 14 + 8 + 11.
  const std::string three = song({TUNE, line({60}, 1)});
  c.push_back({"OnlyPercussion",
               song({line({40, 42}, DRUMS)}),
               {},
               NO_OFFSET,
               "the file has notes on channel 10 only, which is percussion; --channel 10 takes "
               "them"});
  c.push_back({"NoSuchTrack", three, on_track(9), 0, "there is no track 9; the file has 3"});
  c.push_back({"TrackWithoutNotes", three, on_track(1), 14, "track 1 has no notes"});
  ImportOptions both = on_track(2);
  both.channel = 2;
  c.push_back(
      {"ChannelOfATrackWithoutNotes", three, both, 33, "channel 2 of track 2 has no notes"});
  c.push_back({"ChannelWithoutNotes", three, on_channel(5), NO_OFFSET, "channel 5 has no notes"});
  return c;
}

class ImportRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImportRefusal, SaysWhyAndGivesNoRecords) {
  const RefusalCase& c = GetParam();
  const Imported got = import_midi(c.file, c.options);
  EXPECT_EQ(got.error.message, c.message);
  EXPECT_EQ(got.error.offset, c.offset);
  EXPECT_TRUE(got.records.empty());
}

INSTANTIATE_TEST_SUITE_P(Parts, ImportRefusal, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImportList, ShowsEveryPartAndMarksTheOneTaken) {
  const std::string file = song(
      {track_name("Drums") + repeat(line({36, 38}, DRUMS), 8),
       track_name("Keys") + program_change(4) + HIGH_CHORDS,
       track_name("Tune") + program_change(73) + TUNE + note_on(0, 60) + note_off(96 * 16, 60)});
  std::string text;
  MidiError error;
  ASSERT_TRUE(list_midi(file, {}, text, error)) << error.message;
  EXPECT_EQ(text,
            "format 1, 4 tracks, 96 ticks a quarter note\n"
            "  track channel  notes  range     chords  most  sounds  name, instrument\n"
            "      2      10     16  C2..D2        0%     1     50%  \"Drums\", percussion\n"
            "      3       1     48  C4..D5      100%     3     50%  \"Keys\", Electric Piano 1\n"
            "*     4       1     17  C4..A4        0%     1    100%  \"Tune\", Flute\n"
            "* track 4 of 4, channel 1 (\"Tune\", Flute), taken as the tune: its name says so\n");
}

TEST(ImportList, SaysWhyNothingWouldBeTaken) {
  std::string text;
  MidiError error;
  ASSERT_TRUE(list_midi(song({line({40}, DRUMS)}), {}, text, error));
  EXPECT_NE(text.find("\nnothing to take: the file has notes on channel 10 only"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\n*"), std::string::npos) << text;
}

// ---- The highest of many held notes ----------------------------------------------------------

// What the import keeps, found the plain way: at the end of each tick, every sounding note is
// looked at. One MIDI tick lasts 1/192 s here (96 a quarter at 120 a minute).
std::vector<Record> brute_force(const std::string& track, const ImportOptions& o) {
  struct Sounding {
    int channel, key, note;
    std::uint64_t strike;
  };
  struct Bend {
    int value = 0;
    double range = DEFAULT_BEND_RANGE;
    int msb = 127, lsb = 127;
  };
  std::vector<Sounding> sounding;
  Bend bends[16];
  std::uint64_t strikes = 0;
  std::vector<std::pair<std::uint64_t, std::int16_t>> bounds{{0, REST_FREQUENCY}};
  std::uint64_t heard = 0;
  std::int16_t heard_f = REST_FREQUENCY;
  const MidiChunk chunk{0, track.size(), true};
  TrackReader r(track, chunk);
  std::vector<MidiEvent> events;
  for (MidiEvent e; r.next(e);) events.push_back(e);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const MidiEvent& e = events[i];
    const auto end = [&] {
      std::erase_if(sounding,
                    [&](const Sounding& s) { return s.channel == e.channel && s.key == e.a; });
    };
    Bend& b = bends[e.channel];
    if (e.kind == MidiKind::NoteOff) end();
    if (e.kind == MidiKind::NoteOn) {
      end();
      int note = e.a + o.transpose;
      if (o.fold && (note < FIRST_KEY_NOTE || note > LAST_KEY_NOTE)) note = fold_note(note);
      sounding.push_back({e.channel, e.a, note, ++strikes});
    }
    if (e.kind == MidiKind::PitchBend) b.value = e.a;
    if (e.kind == MidiKind::Controller) {
      if (e.a == 101) b.msb = e.b;
      if (e.a == 100) b.lsb = e.b;
      if (b.msb == 0 && b.lsb == 0 && e.a == 6) b.range = e.b;
    }
    if (i + 1 < events.size() && events[i + 1].tick == e.tick) continue;
    std::uint64_t top = 0;
    std::int16_t top_f = REST_FREQUENCY;
    for (const Sounding& s : sounding) {
      const std::int16_t f = note_frequency(s.note, bends[s.channel].value, bends[s.channel].range);
      if (!top || f > top_f || (f == top_f && s.strike > top)) {
        top = s.strike;
        top_f = f;
      }
    }
    if (top != heard || top_f != heard_f) bounds.push_back({e.tick, top_f});
    heard = top;
    heard_f = top_f;
  }
  bounds.push_back({r.tick(), REST_FREQUENCY});
  const auto clock = [](std::uint64_t tick) {
    const unsigned __int128 d = static_cast<unsigned __int128>(pc::TICK_CYCLES) * 1000000 * QUARTER;
    return static_cast<std::uint64_t>(
        (static_cast<unsigned __int128>(tick) * 500000 * pc::TIMER_HZ + d / 2) / d);
  };
  std::vector<Record> out;
  std::uint64_t start = 0, rest = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::uint64_t next = clock(bounds[i + 1].first);
    std::uint64_t ticks = next - start;
    start = next;
    if (ticks == 0) continue;
    if (bounds[i].second == REST_FREQUENCY) {
      rest += ticks;
      continue;
    }
    for (; rest > 255; rest -= 255) out.push_back({REST_FREQUENCY, 255});
    if (rest) out.push_back({REST_FREQUENCY, static_cast<int>(rest)});
    rest = 0;
    for (; ticks > 255; ticks -= 255) out.push_back({bounds[i].second, 255});
    out.push_back({bounds[i].second, static_cast<int>(ticks)});
  }
  for (; rest > 255; rest -= 255) out.push_back({REST_FREQUENCY, 255});
  if (rest) out.push_back({REST_FREQUENCY, static_cast<int>(rest)});
  return out;
}

struct VoiceCase {
  const char* name;
  int transpose;
  bool fold;
};

class ImportVoice : public ::testing::TestWithParam<VoiceCase> {};

// Random chords, re-strikes, bends and bend ranges on four channels, many notes held at once.
TEST_P(ImportVoice, KeepsTheHighestNoteAsLookingAtEveryNoteDoes) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 20; ++round) {
    std::string events;
    for (int i = 0; i < 400; ++i) {
      const int channel = static_cast<int>(random() % 4);
      const std::uint32_t delta = random() % 3 == 0 ? static_cast<std::uint32_t>(random() % 40) : 0;
      const int key = static_cast<int>(random() % 128);
      switch (random() % 10) {
        case 0:
          events += bend_event(delta, static_cast<int>(random() % 16384) - 8192, channel);
          break;
        case 1:
          events += controller(delta, 101, 0, channel) + controller(0, 100, 0, channel) +
                    controller(0, 6, static_cast<int>(random() % 24), channel);
          break;
        case 2:
        case 3:
        case 4:
          events += note_off(delta, key, channel);
          break;
        default:
          events += note_on(delta, key, channel);
      }
    }
    const std::string track = midi_track(events + end_of_track(50));
    ImportOptions o;
    o.track = 1;
    o.transpose = GetParam().transpose;
    o.fold = GetParam().fold;
    o.keep_silence = true;
    const Imported got = import_midi(midi_header(0, 1, QUARTER) + track, o);
    ASSERT_EQ(got.error.message, "") << "round " << round;
    EXPECT_EQ(encode_snd(got.records), encode_snd(brute_force(track, o))) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Notes, ImportVoice,
                         ::testing::Values(VoiceCase{"AsTheyAre", 0, false},
                                           VoiceCase{"UpAndFolded", 30, true},
                                           VoiceCase{"DownAndFolded", -40, true},
                                           VoiceCase{"FarUp", 127, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The index assumes that, unbent, a higher note never sounds lower: the keys' own table and
// equal temperament beyond it must agree on that.
TEST(ImportVoice, UnbentFrequenciesNeverFallAsNotesRise) {
  for (int note = -127; note < 254; ++note) {
    SCOPED_TRACE(note);
    EXPECT_LE(note_frequency(note, 0, DEFAULT_BEND_RANGE),
              note_frequency(note + 1, 0, DEFAULT_BEND_RANGE));
  }
}

}  // namespace
}  // namespace cgapiano::sndtool
