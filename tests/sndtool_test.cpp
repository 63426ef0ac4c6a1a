// sndtool: reading SND files as the player does, what info says of them, the notation both ways,
// rendering, and the command line's handling of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "audio/speaker_renderer.h"
#include "data/keys.h"
#include "data/tunes.h"
#include "pc/timer.h"
#include "tests/temp_dir.h"
#include "tools/sndtool/cli.h"
#include "tools/sndtool/info.h"
#include "tools/sndtool/notation.h"
#include "tools/sndtool/output.h"
#include "tools/sndtool/render.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {
namespace {

std::string snd(const std::vector<Record>& records, std::string tail = "") {
  return encode_snd(records) + tail;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Just enough JSON to check what info --json writes; a parse error fails the test.
struct Json {
  enum Type { Null, Bool, Number, String, Array, Object } type = Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  const Json& operator[](const std::string& k) const { return fields.at(k); }
  const Json& operator[](std::size_t i) const { return items.at(i); }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}
  Json document() {
    Json j = value();
    space();
    if (at_ != s_.size()) throw std::runtime_error("text after the value");
    return j;
  }

 private:
  void space() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  char next() {
    if (at_ >= s_.size()) throw std::runtime_error("unexpected end");
    return s_[at_++];
  }
  void expect(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) throw std::runtime_error("bad literal");
    at_ += word.size();
  }
  std::string string() {
    if (next() != '"') throw std::runtime_error("string expected");
    std::string out;
    for (char c = next(); c != '"'; c = next()) {
      if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error("raw control character");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = next();
      if (e == 'u') {
        out += static_cast<char>(std::stoi(std::string(s_.substr(at_, 4)), nullptr, 16));
        at_ += 4;
      } else {
        const std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
        const std::size_t k = from.find(e);
        if (k == std::string_view::npos) throw std::runtime_error("bad escape");
        out += to[k];
      }
    }
    return out;
  }
  Json value() {
    space();
    Json j;
    const char c = at_ < s_.size() ? s_[at_] : '\0';
    if (c == '{') {
      j.type = Json::Object;
      ++at_;
      space();
      if (s_[at_] == '}') return ++at_, j;
      do {
        space();
        std::string k = string();
        space();
        if (next() != ':') throw std::runtime_error("colon expected");
        j.fields[k] = value();
        space();
      } while (s_[at_] == ',' && ++at_);
      if (next() != '}') throw std::runtime_error("} expected");
    } else if (c == '[') {
      j.type = Json::Array;
      ++at_;
      space();
      if (s_[at_] == ']') return ++at_, j;
      do j.items.push_back(value());
      while (space(), s_[at_] == ',' && ++at_);
      if (next() != ']') throw std::runtime_error("] expected");
    } else if (c == '"') {
      j.type = Json::String;
      j.text = string();
    } else if (c == 'n') {
      expect("null");
    } else if (c == 't' || c == 'f') {
      j.type = Json::Bool;
      expect(c == 't' ? "true" : "false");
      j.number = c == 't';
    } else {
      j.type = Json::Number;
      std::size_t used = 0;
      j.number = std::stod(std::string(s_.substr(at_)), &used);
      at_ += used;
    }
    return j;
  }
  std::string_view s_;
  std::size_t at_ = 0;
};

std::set<std::string> kinds(const Summary& s) {
  std::set<std::string> k;
  for (const Finding& f : s.findings) k.insert(f.kind);
  return k;
}

// ---- Reading and info on odd files -------------------------------------------------------------

struct OddFile {
  const char* what;
  std::string bytes;
  std::vector<std::pair<std::int16_t, int>> played;  // frequency, duration
  std::set<std::string> kinds;
  const char* says;  // a phrase of the text output
};

const std::vector<OddFile>& odd_files() {
  static const std::vector<OddFile> files = {
      {"empty", "", {}, {"empty"}, "the piano plays nothing"},
      {"end word first", "\xFF\xFF", {}, {"end-word"}, "starts with the end word"},
      {"four bytes",
       snd({{440, 4}}, "\x12"),
       {{440, 4}, {-238, -1}},
       {"odd-byte"},
       "frequency -238"},
      {"four bytes, last FFh",
       snd({{440, 4}}, "\xFF"),
       {{440, 4}},
       {"end-word"},
       "single byte FFh"},
      {"five bytes",
       snd({{440, 4}}, "\x20\x03"),
       {{440, 4}, {800, -1}},
       {"no-duration"},
       "duration byte is missing"},
      {"duration 0", snd({{440, 0}, {494, 2}}), {{440, 0}, {494, 2}}, {"zero-duration"}, "0 ticks"},
      {"frequency 0", snd({{0, 5}}), {{0, 5}}, {"zero-frequency"}, "keeps silent"},
      {"frequency 40000", "\x40\x9C\x03", {{-25536, 3}}, {"negative"}, "sounds at 18.2 Hz"},
      {"bytes after the end word",
       snd({{440, 4}}, "\xFF\xFF\x01\x02\x03"),
       {{440, 4}},
       {"end-word"},
       "3 bytes after it are not read"},
      {"outside the keyboard",
       snd({{5000, 1}, {30000, 1}}),
       {{5000, 1}, {30000, 1}},
       {"no-key", "inaudible"},
       "too high to hear"},
      {"plain tune",
       snd({{262, 4}, {REST_FREQUENCY, 2}, {330, 4}}),
       {{262, 4}, {REST_FREQUENCY, 2}, {330, 4}},
       {},
       "2 notes, 1 rest"},
  };
  return files;
}

TEST(SndInfo, OddFilesReadAsThePlayerReadsThem) {
  for (const OddFile& f : odd_files()) {
    SCOPED_TRACE(f.what);
    const Reading r = read_snd(f.bytes);
    std::vector<std::pair<std::int16_t, int>> played;
    for (const Record& n : r.records) played.emplace_back(n.frequency, n.duration);
    EXPECT_EQ(played, f.played);
    const Summary s = summarize(r, "T.SND");
    EXPECT_EQ(kinds(s), f.kinds);
    EXPECT_NE(info_text(s).find(f.says), std::string::npos) << info_text(s);
  }
}

TEST(SndInfo, CountsLengthAndPitches) {
  const Reading r = read_snd(snd({{440, 4}, {0, 2}, {131, 3}, {REST_FREQUENCY, 1}, {1760, 2}}));
  const Summary s = summarize(r, "T.SND");
  EXPECT_EQ(s.notes, 3u);
  EXPECT_EQ(s.rests, 2u);
  EXPECT_EQ(s.ticks, 12);
  // Twelve ticks of 65536 / 1193182 s, give or take the clock's rounding of each note.
  EXPECT_NEAR(s.seconds, 12 * pc::TICK_SECONDS, 0.06);
  ASSERT_TRUE(s.lowest && s.highest);
  EXPECT_EQ(s.lowest->frequency, 131);
  EXPECT_EQ(s.lowest->key, "C3");
  EXPECT_NEAR(s.lowest->hertz, static_cast<double>(pc::TIMER_HZ) / 10160, 1e-9);
  EXPECT_EQ(s.highest->frequency, 1760);
  EXPECT_EQ(s.highest->key, "A3");  // the keyboard folds 1024..2047 onto its bottom octave
  EXPECT_EQ(s.keys, (std::vector<std::string>{"C3", "A3", "A4"}));
}

TEST(SndInfo, JsonParsesWithTheFiguresOfTheText) {
  std::vector<Summary> all;
  for (const OddFile& f : odd_files()) all.push_back(summarize(read_snd(f.bytes), f.what));
  const Json doc = JsonReader(info_json(all)).document();
  ASSERT_EQ(doc.type, Json::Array);
  ASSERT_EQ(doc.items.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Json& j = doc[i];
    const Summary& s = all[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(j["file"].text, s.name);
    EXPECT_EQ(j["bytes"].number, s.bytes);
    EXPECT_EQ(j["notes"].number, s.notes);
    EXPECT_EQ(j["rests"].number, s.rests);
    EXPECT_EQ(j["ticks"].number, s.ticks);
    EXPECT_NEAR(j["seconds"].number, s.seconds, 1e-4);
    EXPECT_EQ(j["lowest"].type, s.lowest ? Json::Object : Json::Null);
    std::set<std::string> found;
    for (const Json& f : j["findings"].items) {
      found.insert(f["kind"].text);
      EXPECT_FALSE(f["message"].text.empty());
    }
    EXPECT_EQ(found, odd_files()[i].kinds);
  }
  const Json& negative = doc[7]["lowest"];
  EXPECT_EQ(negative["frequency"].number, -25536);
  EXPECT_NEAR(negative["hertz"].number, static_cast<double>(pc::TIMER_HZ) / 65484, 1e-3);
  EXPECT_EQ(negative["key"].type, Json::Null);
  EXPECT_EQ(doc[2]["findings"][0]["records"][0].number, 2);
}

TEST(SndInfo, JsonEscapesNames) {
  const Json doc = JsonReader(info_json({summarize(read_snd(""), "a \"b\"\\c\n")})).document();
  EXPECT_EQ(doc[0]["file"].text, "a \"b\"\\c\n");
}

// ---- Rendering ---------------------------------------------------------------------------------

constexpr int RATE = 48000;
constexpr double TICK_SECONDS = pc::TICK_SECONDS;

// First and one past the last sample that is not silent.
std::pair<std::size_t, std::size_t> sounding_span(const std::vector<std::int16_t>& s) {
  std::size_t first = 0, last = s.size();
  while (first < s.size() && s[first] == 0) ++first;
  while (last > first && s[last - 1] == 0) --last;
  return {first, last};
}

TEST(SndRender, LongNoteSoundsAtTheTimersPitch) {
  for (const std::int16_t f : {131, 1976}) {
    SCOPED_TRACE(f);
    const std::vector<std::int16_t> s = render_samples({{f, 120}}, RATE);
    // Rising zero crossings, placed between samples by interpolation, away from the edges.
    std::vector<double> rises;
    for (std::size_t i = RATE; i + RATE < s.size(); ++i)
      if (s[i - 1] < 0 && s[i] >= 0) rises.push_back(i - 1 + -s[i - 1] / double(s[i] - s[i - 1]));
    ASSERT_GT(rises.size(), 100u);
    const double hz = (rises.size() - 1) * RATE / (rises.back() - rises.front());
    EXPECT_NEAR(hz, static_cast<double>(pc::TIMER_HZ) / (1331000 / f), 0.05);
  }
}

// The hundredths DOS shows after `ticks` clock ticks from midnight.
std::int64_t dos_hundredths(std::int64_t ticks) {
  return ticks * 8640000 / pc::TICKS_PER_DAY;
}

// The ticks a wait of `n` ticks takes from clock tick `start`: whole ticks until DOS's hundredths,
// stepping 5 or 6 a tick, have gone up by n * 1000 / 182. That is n or n + 1, never fewer.
std::int64_t ticks_waited(std::int64_t start, int n) {
  std::int64_t k = 0;
  while (dos_hundredths(start + k) - dos_hundredths(start) < n * 1000 / 182) ++k;
  return k;
}

TEST(SndRender, NoteLastsTheTicksTheDosClockTakes) {
  // A silent lead-in of frequency 0 starts the note on a later tick.
  const std::pair<int, int> cases[] = {{0, 1},   {0, 2}, {0, 18}, {0, 69},  {0, 70},
                                       {0, 255}, {1, 1}, {5, 37}, {69, 69}, {20, 100}};
  for (const auto& [lead, n] : cases) {
    SCOPED_TRACE(std::to_string(lead) + " then " + std::to_string(n));
    const std::int64_t start = ticks_waited(0, lead), ticks = ticks_waited(start, n);
    ASSERT_TRUE(ticks == n || ticks == n + 1);
    const std::vector<std::int16_t> s = render_samples({{0, lead}, {440, n}}, RATE);
    const auto [first, last] = sounding_span(s);
    EXPECT_NEAR(double(first), start * TICK_SECONDS * RATE, 2.0);
    EXPECT_NEAR(double(last - first), ticks * TICK_SECONDS * RATE, 2.0);
    EXPECT_NEAR(double(s.size()), (start + ticks) * TICK_SECONDS * RATE, 1.0);
  }
}

TEST(SndRender, RestsAndZeroFrequenciesAreSilentForTheirTime) {
  const std::vector<std::int16_t> s =
      render_samples({{REST_FREQUENCY, 10}, {0, 10}, {440, 2}, {REST_FREQUENCY, 3}}, RATE);
  const auto [first, last] = sounding_span(s);
  EXPECT_NEAR(first, 20 * TICK_SECONDS * RATE, 2 * TICK_SECONDS * RATE);
  EXPECT_NEAR(double(s.size() - last), 3 * TICK_SECONDS * RATE, TICK_SECONDS * RATE);
}

TEST(SndRender, WritesA48kHzMonoWav) {
  testing::TempDir dir;
  std::ostringstream out, err;
  const std::vector<Record> tune = {{440, 4}, {REST_FREQUENCY, 2}, {262, 3}};
  testing::TempDir::write("A.SND", encode_snd(tune));
  ASSERT_EQ(run_sndtool({"render", "A.SND", "-o", "s.wav"}, out, err), STATUS_OK) << err.str();
  const std::string wav = file_text("s.wav");
  ASSERT_GT(wav.size(), 44u);
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(wav[at + i]);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(20), 0x00010001u);  // PCM, one channel
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(34) & 0xFFFF, 16u);
  EXPECT_EQ(u32(40), wav.size() - 44);
  const std::vector<std::int16_t> samples = render_samples(tune, RATE);
  ASSERT_EQ((wav.size() - 44) / 2, samples.size());
  for (std::size_t i = 0; i < samples.size(); i += 997)
    EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[44 + 2 * i]) |
                                        static_cast<std::uint8_t>(wav[45 + 2 * i]) << 8),
              samples[i]);
}

TEST(SndRender, BlocksMatchTheRenderersOwnOfflineTimeline) {
  const Timeline t = play_records(*built_in_tune("EXIT"));
  const std::vector<float> whole = audio::render_timeline(t.changes, RATE, t.end);
  const std::vector<std::int16_t> blocks = render_samples(*built_in_tune("EXIT"), RATE);
  ASSERT_EQ(blocks.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i)
    ASSERT_NEAR(blocks[i], whole[i] * 32767, 0.5001) << i;
}

// ---- The notation ------------------------------------------------------------------------------

std::string must_make(const std::string& text) {
  const Parsed p = parse_notation(text, "T");
  EXPECT_EQ(p.error, "");
  return encode_snd(p.records);
}

void expect_round_trip(const std::string& bytes) {
  const std::string text = dump_notation(read_snd(bytes));
  EXPECT_EQ(must_make(text), bytes) << text;
  EXPECT_EQ(dump_notation(read_snd(must_make(text))), text);
}

TEST(SndNotation, EveryBuiltInTuneRoundTrips) {
  for (const std::string& name : built_in_names()) {
    SCOPED_TRACE(name);
    const std::vector<Record> records = *built_in_tune(name);
    for (const Record& r : records) ASSERT_TRUE(r.duration >= 0 && r.duration <= 255);
    expect_round_trip(encode_snd(records));
  }
}

TEST(SndNotation, ReadsNamesRestsAndRawFrequencies) {
  const Parsed p = parse_notation(
      "# a tune\n"
      "C4/4 c#4/1\tDb4/2   Bb3/0 # comment\n"
      "  R/1 r/2 440/3 0/9 -32768/255 32767/1 A2/1 B8/1 #\n",
      "T");
  ASSERT_EQ(p.error, "");
  const std::vector<std::pair<std::int16_t, int>> expected = {{262, 4},
                                                              {278, 1},
                                                              {278, 2},
                                                              {233, 0},
                                                              {REST_FREQUENCY, 1},
                                                              {REST_FREQUENCY, 2},
                                                              {440, 3},
                                                              {0, 9},
                                                              {-32768, 255},
                                                              {REST_FREQUENCY, 1},
                                                              {110, 1},
                                                              {7902, 1}};
  std::vector<std::pair<std::int16_t, int>> got;
  for (const Record& r : p.records) got.emplace_back(r.frequency, r.duration);
  EXPECT_EQ(got, expected);
}

TEST(SndNotation, DumpIsCanonical) {
  const std::string bytes = must_make("c#4/1 Db4/2 440/3 441/3 R/1 32767/2 -5/0 65/1 7902/1");
  EXPECT_EQ(dump_notation(read_snd(bytes)), "C#4/1 C#4/2 A4/3 441/3 R/1 R/2 -5/0 C2/1\nB8/1\n");
  expect_round_trip(bytes);
}

TEST(SndNotation, EveryTableFrequencyHasAName) {
  for (const std::int16_t f : FrequencyTable) {
    const std::string token = note_token({f, 1});
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(token[0]))) << token;
    EXPECT_EQ(read_snd(must_make(token)).records[0].frequency, f) << token;
  }
}

TEST(SndNotation, OddFilesDumpWhatThePlayerPlays) {
  const std::pair<std::string, std::string> cases[] = {
      {snd({{440, 4}}, "\x12"), "A4/4\n# One byte (12h) is left over"},
      {snd({{440, 4}}, "\x20\x03"), "A4/4\n# The last record has no duration byte"},
      {snd({{440, 4}}, "\xFF\xFF\x01\x02"), "A4/4\n# The end word FF FFh at byte 3"},
  };
  for (const auto& [bytes, start] : cases) {
    const std::string text = dump_notation(read_snd(bytes));
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    // Made again, the file plays the same notes and nothing odd is left.
    const Reading again = read_snd(must_make(text));
    const Reading first = read_snd(bytes);
    ASSERT_EQ(again.records.size(), first.records.size());
    for (std::size_t i = 0; i < first.records.size(); ++i) {
      EXPECT_EQ(again.records[i].frequency, first.records[i].frequency);
      EXPECT_EQ(again.records[i].duration, std::max(first.records[i].duration, 0));
    }
    EXPECT_EQ(again.ending, Ending::FileEnd);
  }
}

TEST(SndNotation, ErrorsNameLineAndColumn) {
  const std::pair<const char*, const char*> cases[] = {
      {"C4/4 H4/2", "T:1:6: unknown note \"H4\""},
      {"C4/4\n  E#4/1", "T:2:3: unknown note \"E#4\""},
      {"C9/1", "T:1:2: octave out of 2..8 in \"C9\""},
      {"C1/1", "T:1:2: octave out of 2..8 in \"C1\""},
      {"F#10/1", "T:1:3: octave out of 2..8 in \"F#10\""},
      {"C/1", "T:1:1: missing octave in \"C\""},
      {"C4/256", "T:1:4: duration out of 0..255: \"256\""},
      {"C4/1000000000000", "T:1:4: duration out of 0..255: \"1000000000000\""},
      {"C4", "T:1:1: missing duration in \"C4\""},
      {"C4 /4", "T:1:1: missing duration in \"C4\""},
      {"C4/", "T:1:1: missing duration in \"C4/\""},
      {"C4/x", "T:1:4: bad duration \"x\""},
      {"C4/-1", "T:1:4: bad duration \"-1\""},
      {"-1/4", "T:1:1: frequency -1 is the end word and cannot be a note: \"-1\""},
      {"70000/4", "T:1:1: frequency out of -32768..32767: \"70000\""},
      {"-32769/4", "T:1:1: frequency out of -32768..32767: \"-32769\""},
      {"44x/4", "T:1:1: bad frequency \"44x\""},
      {"C4/4#x", "T:1:4: bad duration \"4#x\""},
      {"/4", "T:1:1: missing note in \"/4\""},
  };
  for (const auto& [text, error] : cases) {
    const Parsed p = parse_notation(text, "T");
    EXPECT_EQ(p.error, error) << text;
    EXPECT_TRUE(p.records.empty()) << text;
  }
}

// The README's example is the example file, and the example makes a tune.
TEST(SndNotation, ReadmeExampleIsTheExampleFile) {
  const std::string root = CGAPIANO_SOURCE_DIR;
  const std::string readme = file_text(root + "/README.md");
  const std::size_t section = readme.find("## Writing a tune");
  ASSERT_NE(section, std::string::npos);
  // The block of indented lines right after the paragraph that names the file.
  const std::string intro = "`tools/sndtool/examples/ode.txt`:\n\n";
  const std::size_t at = readme.find(intro, section);
  ASSERT_NE(at, std::string::npos);
  std::istringstream lines(readme.substr(at + intro.size()));
  std::string line, block;
  while (std::getline(lines, line) && line.rfind("    ", 0) == 0) block += line.substr(4) + "\n";
  const std::string example = file_text(root + "/tools/sndtool/examples/ode.txt");
  EXPECT_EQ(block, example);
  const Parsed p = parse_notation(example, "ode.txt");
  EXPECT_EQ(p.error, "");
  EXPECT_GT(p.records.size(), 20u);
}

// ---- The command line --------------------------------------------------------------------------

class SndCommand : public ::testing::Test {
 protected:
  int run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return run_sndtool(args, out, err);
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    return names;
  }
  testing::TempDir dir;
  std::ostringstream out, err;
};

TEST_F(SndCommand, MakeThenDumpThenMake) {
  testing::TempDir::write("t.txt", "C4/4 D4/2 R/1 # end\n441/3\n");
  ASSERT_EQ(run({"make", "t.txt", "-o", "T.SND"}), STATUS_OK) << err.str();
  EXPECT_EQ(file_text("T.SND"), snd({{262, 4}, {294, 2}, {REST_FREQUENCY, 1}, {441, 3}}));
  ASSERT_EQ(run({"dump", "T.SND"}), STATUS_OK);
  EXPECT_EQ(out.str(), "C4/4 D4/2 R/1 441/3\n");
  testing::TempDir::write("u.txt", out.str());
  ASSERT_EQ(run({"make", "u.txt", "-o", "U.SND"}), STATUS_OK);
  EXPECT_EQ(file_text("U.SND"), file_text("T.SND"));
}

TEST_F(SndCommand, BadNotationWritesNothingAndKeepsTheOldFile) {
  testing::TempDir::write("bad.txt", "C4/4\nC4/4 H4/2\n");
  EXPECT_EQ(run({"make", "bad.txt", "-o", "NEW.SND"}), STATUS_FAILED);
  EXPECT_EQ(err.str(), "bad.txt:2:6: unknown note \"H4\"\n");
  testing::TempDir::write("OLD.SND", "old");
  EXPECT_EQ(run({"make", "bad.txt", "-o", "OLD.SND"}), STATUS_FAILED);
  EXPECT_EQ(file_text("OLD.SND"), "old");
  EXPECT_EQ(files(), (std::set<std::string>{"bad.txt", "OLD.SND"}));
}

TEST_F(SndCommand, UnreadableInputsFailWithAMessage) {
  std::filesystem::create_directory("folder");
  testing::TempDir::write("ok.txt", "C4/1");
  const std::vector<std::vector<std::string>> cases = {
      {"info", "missing.snd"},
      {"info", "folder"},
      {"dump", "missing.snd"},
      {"make", "missing.txt", "-o", "X.SND"},
      {"make", "folder", "-o", "X.SND"},
      {"render", "missing.snd", "-o", "x.wav"},
      {"render", "--builtin", "nosuch", "-o", "x.wav"},
      {"make", "ok.txt", "-o", "nodir/X.SND"},
      {"make", "ok.txt", "-o", "folder"},
      {"render", "--builtin", "exit", "-o", "nodir/x.wav"},
      {"render", "--builtin", "exit", "-o", "folder"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), STATUS_FAILED) << args[1];
    EXPECT_NE(err.str().find("sndtool: "), std::string::npos) << err.str();
  }
  EXPECT_EQ(files(), (std::set<std::string>{"folder", "ok.txt"}));
  EXPECT_TRUE(std::filesystem::is_empty("folder"));
}

TEST_F(SndCommand, AnUnfinishedFileLeavesNothingBehind) {
  {
    AtomicFile f;
    ASSERT_TRUE(f.open("X.SND"));
    ASSERT_TRUE(f.write("abc"));
    EXPECT_EQ(files().size(), 1u);  // the temporary file
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(SndCommand, InfoGoesOnPastABadFile) {
  testing::TempDir::write("A.SND", snd({{440, 4}}));
  EXPECT_EQ(run({"info", "missing.snd", "A.SND", "--json"}), STATUS_FAILED);
  const Json doc = JsonReader(out.str()).document();
  ASSERT_EQ(doc.items.size(), 1u);
  EXPECT_EQ(doc[0]["file"].text, "A.SND");
  EXPECT_EQ(doc[0]["highest"]["key"].text, "A4");
}

}  // namespace
}  // namespace cgapiano::sndtool
