// Playing tunes: the stop check, the key markers, the file reader's edge cases.
#include "sound/players.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/keys.h"
#include "data/markers.h"
#include "gfx/gfx.h"
#include "gfx/pointer.h"
#include "pc/cga.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "screens/picture_store.h"
#include "sound/tune_list.h"
#include "tests/temp_dir.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

using testing::TempDir;

constexpr std::int16_t R = REST_FREQUENCY;
constexpr pc::Nanos MS = 1000000;

// Where a finger image is on the screen now: "w12", "b8", or "" for none.
std::string finger_on_screen() {
  std::string found;
  const auto matches = [](int x, int y, const std::uint8_t* image) {
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 12; ++c) {
        const int bit = c * 2;
        const int v = (image[4 + r * 3 + bit / 8] >> (6 - bit % 8)) & 3;
        if (pc::cga_pixel(x + c, y + r) != v) return false;
      }
    return true;
  };
  for (int k = 0; k < WHITE_KEY_COUNT; ++k)
    if (matches(WhiteKeyTable[k].x1, 119, FingerOnWhiteKey)) found += "w" + std::to_string(k);
  for (int k = 0; k < BLACK_KEY_COUNT; ++k)
    if (matches(BlackKeyTable[k].x1, 76, FingerOnBlackKey)) found += "b" + std::to_string(k);
  return found;
}

struct Input {
  pc::Nanos at;
  int kind;  // 0 key, 1 button down, 2 button up
  std::uint8_t ascii = 0, scan = 0;
};

struct Playback {
  std::int16_t result = 99;
  std::vector<std::uint32_t> tones;  // divisor of every tone switched on
  std::vector<std::string> fingers;  // the finger on screen as each tone starts
  std::vector<pc::Nanos> tone_times;
  bool screen_restored = false;
  SavedPointerPosition saved{};
  std::string keys_left;  // what the keyboard buffer still held afterwards
  int open_handles_after = 0;
};

class RecordingHost : public testing::TestHost {
 public:
  void speaker(pc::Nanos at, std::uint32_t divisor) override {
    TestHost::speaker(at, divisor);
    if (divisor && record) {
      out->tones.push_back(divisor);
      out->fingers.push_back(finger_on_screen());
      out->tone_times.push_back(at);
    }
  }
  Playback* out = nullptr;
  bool record = false;
};

Playback play(const std::function<std::int16_t()>& player, std::vector<Input> inputs = {},
              const char* probe = "TUNE.SND") {
  RecordingHost host;
  Playback p;
  host.out = &p;
  std::size_t next = 0;
  host.on_service = [&](testing::TestHost& h) {
    while (next < inputs.size() && inputs[next].at <= h.clock) {
      const Input& in = inputs[next++];
      if (in.kind == 0) pc::input_key(in.ascii, in.scan);
      if (in.kind == 1) pc::input_button(pc::BUTTON_LEFT, true);
      if (in.kind == 2) pc::input_button(pc::BUTTON_LEFT, false);
    }
  };
  pc::run(host, {}, [&] {
    gfx_set_video_mode(5);
    load_pictures();
    show_picture(KeyboardBuffer);
    SavedPointer = {160, 160};
    host.record = true;
    p.result = player();
    host.record = false;
    p.saved = SavedPointer;
    bool same = true;
    for (int y = 0; y < 200 && same; ++y)
      for (int x = 0; x < 320 && same; ++x) {
        const int bit = x * 2;
        const int v = (KeyboardBuffer[y * 80 + bit / 8] >> (6 - bit % 8)) & 3;
        same = pc::cga_pixel(x, y) == v;
      }
    p.screen_restored = same;
    while (pc::dos_key_waiting()) p.keys_left += static_cast<char>(pc::dos_read_key());
    // The first free handle is 5 again when the player closed its file.
    p.open_handles_after = pc::dos_open_read(probe);
  });
  return p;
}

const std::int16_t THREE_KEYS[] = {440, 2, 139, 2, R, 1, 988, 3, TUNE_END};
const std::int16_t SAME_TWICE[] = {440, 2, 440, 2, TUNE_END};
const std::int16_t NO_KEYS[] = {R, 2, 50, 2, 5000, 1, TUNE_END};
const std::int16_t ENDS_ON_REST[] = {262, 2, R, 3, TUNE_END};

TEST(TuneWithKeys, MarksEachSoundingKeyAndRestoresTheLast) {
  const Playback p = play([] { return play_tune_with_keys(THREE_KEYS); });
  EXPECT_EQ(p.result, PLAY_DONE);
  EXPECT_EQ(p.tones, (std::vector<std::uint32_t>{3025, 9575, 40, 1347}));
  EXPECT_EQ(p.fingers, (std::vector<std::string>{"w12", "b0", "", "w20"}));  // none on a rest
  EXPECT_TRUE(p.screen_restored);
  EXPECT_EQ(p.saved.x, WhiteKeyTable[20].x1);  // the last key's marker place
  EXPECT_EQ(p.saved.y, 119);
}

TEST(TuneWithKeys, SameKeyTwiceIsRestoredAndMarkedAgain) {
  const Playback p = play([] { return play_tune_with_keys(SAME_TWICE); });
  EXPECT_EQ(p.fingers, (std::vector<std::string>{"w12", "w12"}));
  EXPECT_TRUE(p.screen_restored);
}

TEST(TuneWithKeys, TuneMarkingNoKeyLeavesSavedPointer) {
  const Playback p = play([] { return play_tune_with_keys(NO_KEYS); });
  EXPECT_EQ(p.result, PLAY_DONE);
  EXPECT_EQ(p.tones.size(), 3u);
  EXPECT_EQ(p.saved.x, 160);
  EXPECT_EQ(p.saved.y, 160);
  EXPECT_TRUE(p.screen_restored);
}

TEST(TuneWithKeys, EndingOnARestLeavesNothingMarked) {
  const Playback p = play([] { return play_tune_with_keys(ENDS_ON_REST); });
  EXPECT_EQ(p.fingers, (std::vector<std::string>{"w7", ""}));
  EXPECT_TRUE(p.screen_restored);
  EXPECT_EQ(p.saved.x, WhiteKeyTable[7].x1);
}

TEST(StopCheck, EscOrAButtonStopsATuneAndOtherKeysAreTakenOrLeft) {
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    std::int16_t result;
    std::size_t tones;
    std::string keys_left;
  };
  const Case cases[] = {
      {"Esc waiting before the start", {{0, 0, 27, 1}}, PLAY_STOPPED, 0, ""},
      {"Esc during the first note", {{30 * MS, 0, 27, 1}}, PLAY_STOPPED, 1, ""},
      {"another key is consumed", {{30 * MS, 0, 'q', 0}}, PLAY_DONE, 4, ""},
      {"Esc behind another key waits a note",
       {{30 * MS, 0, 'q'}, {31 * MS, 0, 27, 1}},
       PLAY_STOPPED,
       2,
       ""},
      {"an extended key takes two checks",
       {{30 * MS, 0, 0, 0x48}, {31 * MS, 0, 27, 1}},
       PLAY_STOPPED,
       3,
       ""},
      {"a key in the last note is left", {{420 * MS, 0, 'q'}}, PLAY_DONE, 4, "q"},
      {"a button down at a check", {{30 * MS, 1}, {150 * MS, 2}}, PLAY_STOPPED, 1, ""},
      {"a click within one note is not seen", {{30 * MS, 1}, {60 * MS, 2}}, PLAY_DONE, 4, ""},
      {"a button held at the start waits", {{0, 1}, {500 * MS, 2}}, PLAY_DONE, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Playback p = play([] { return play_tune_with_keys(THREE_KEYS); }, c.inputs);
    EXPECT_EQ(p.result, c.result) << c.what;
    EXPECT_EQ(p.tones.size(), c.tones) << c.what;
    EXPECT_EQ(p.keys_left, c.keys_left) << c.what;
    EXPECT_TRUE(p.screen_restored) << c.what;
    if (c.tones == 0) {
      EXPECT_EQ(p.saved.x, 160) << c.what;  // nothing drawn
    }
  }
  // The button held at the start delays the first note until its release.
  const Playback held =
      play([] { return play_tune_with_keys(THREE_KEYS); }, {{0, 1}, {500 * MS, 2}});
  ASSERT_FALSE(held.tone_times.empty());
  EXPECT_GE(held.tone_times[0], 500 * MS);
}

TEST(TunePlain, OnlyAButtonStopsItAndNothingIsDrawn) {
  const Playback keys =
      play([] { return play_tune_plain(THREE_KEYS); }, {{0, 0, 27, 1}, {1, 0, 'x'}});
  EXPECT_EQ(keys.result, PLAY_DONE);
  EXPECT_EQ(keys.keys_left, std::string("\x1bx"));  // never read
  EXPECT_EQ(keys.fingers, (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(keys.saved.x, 160);
  const Playback click =
      play([] { return play_tune_plain(THREE_KEYS); }, {{30 * MS, 1}, {150 * MS, 2}});
  EXPECT_EQ(click.result, PLAY_STOPPED);
  EXPECT_EQ(click.tones.size(), 1u);
}

struct SndCase {
  const char* what;
  std::string bytes;
  std::int16_t result;
  std::vector<std::uint32_t> tones;
  std::vector<std::string> fingers;
};

std::string rec(int f, int d) {
  const auto u = static_cast<std::uint16_t>(f);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), static_cast<char>(d)};
}

TEST(TuneFile, ShortAndOddFilesPlayWhatTheyHoldAndAreClosed) {
  const SndCase cases[] = {
      {"empty", "", PLAY_DONE, {}, {}},
      {"end word first", "\xFF\xFF" + rec(440, 2), PLAY_DONE, {}, {}},
      {"one record", rec(440, 2), PLAY_DONE, {3025}, {"w12"}},
      // FF20h is -224: divisor -5941, of which the timer takes the low 16 bits.
      {"record and one byte", rec(440, 2) + "\x20", PLAY_DONE, {3025, 59595}, {"w12", ""}},
      {"record and a lone frequency word",
       rec(440, 2) + rec(139, 0).substr(0, 2),
       PLAY_DONE,
       {3025, 9575},
       {"w12", "b0"}},
      {"duration 0 still marks",
       rec(988, 0) + rec(440, 1),
       PLAY_DONE,
       {1347, 3025},
       {"w20", "w12"}},
      {"frequency 0 is silent", rec(0, 3) + rec(440, 1), PLAY_DONE, {3025}, {"w12"}},
      {"40000 reads as negative", rec(40000, 1), PLAY_DONE, {65484}, {""}},
      {"end word stops reading",
       rec(440, 1) + "\xFF\xFF" + rec(262, 1),
       PLAY_DONE,
       {3025},
       {"w12"}},
  };
  for (const SndCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir::write("TUNE.SND", c.bytes);
    const Playback p = play([] { return play_tune_file("TUNE.SND"); });
    EXPECT_EQ(p.result, c.result) << c.what;
    EXPECT_EQ(p.tones, c.tones) << c.what;
    EXPECT_EQ(p.fingers, c.fingers) << c.what;
    EXPECT_TRUE(p.screen_restored) << c.what;
    EXPECT_EQ(p.open_handles_after, 5) << c.what;
  }
}

TEST(TuneFile, ZeroDurationSoundsForNoTime) {
  TempDir dir;
  TempDir::write("TUNE.SND", rec(988, 0) + rec(0, 4));
  testing::TestHost host;
  pc::run(host, {}, [] {
    gfx_set_video_mode(5);
    play_tune_file("TUNE.SND");
  });
  ASSERT_EQ(host.speaker_log.size(), 2u);
  EXPECT_LT(host.speaker_log[1].at - host.speaker_log[0].at, MS / 10);
  // frequency 0 then waits 4 ticks in silence
  EXPECT_GT(host.clock - host.speaker_log[1].at, 3 * 54 * MS);
}

TEST(TuneFile, MissingFileFailsBeforeAnythingIsDrawnOrSounded) {
  TempDir dir;
  const Playback p = play([] { return play_tune_file("GONE.SND"); }, {{0, 1}, {100 * MS, 2}});
  EXPECT_EQ(p.result, PLAY_OPEN_FAILED);
  EXPECT_TRUE(p.tones.empty());
  EXPECT_TRUE(p.screen_restored);
  EXPECT_EQ(p.saved.x, 160);
}

TEST(TuneFile, AFileDeletedAfterTheListWasBuiltPlaysNothing) {
  TempDir dir;
  TempDir::write("GONE.SND", rec(440, 2));
  const Playback p = play([] {
    build_tune_list("SND");
    std::remove("GONE.SND");
    return play_tune_by_index(9);
  });
  EXPECT_EQ(p.result, PLAY_OPEN_FAILED);
  EXPECT_TRUE(p.tones.empty());
  EXPECT_TRUE(p.screen_restored);
  EXPECT_EQ(p.saved.x, 160);
}

TEST(TuneFile, LargeFileStoppedByEscAfterThreeNotesIsClosed) {
  TempDir dir;
  std::string big;
  while (big.size() < 1000000) big += rec(440, 1) + rec(262, 1);
  TempDir::write("BIG.SND", big);
  // Three notes of 1 tick sound by about 170 ms; Esc waits for the check before the fourth.
  const Playback p =
      play([] { return play_tune_file("BIG.SND"); }, {{130 * MS, 0, 27, 1}}, "BIG.SND");
  EXPECT_EQ(p.result, PLAY_STOPPED);
  EXPECT_EQ(p.tones.size(), 3u);
  EXPECT_TRUE(p.screen_restored);
  EXPECT_EQ(p.open_handles_after, 5);
}

}  // namespace
}  // namespace cgapiano
