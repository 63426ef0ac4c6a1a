// The piano screen's geometry, its hit test and the computer-keyboard shortcuts.
#include "screens/keyboard.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/keys.h"
#include "data/tunes.h"
#include "frame/main_loop.h"

namespace cgapiano {
namespace {

TEST(HitTest, EdgesOfEveryArea) {
  struct Case {
    int x, y, result;
  };
  const Case cases[] = {
      {272, 176, HIT_EXIT},
      {319, 199, HIT_EXIT},
      {271, 199, REST_FREQUENCY},
      {272, 175, REST_FREQUENCY},
      {0, 141, HIT_TUNES},
      {159, 199, HIT_TUNES},
      {160, 141, REST_FREQUENCY},
      {13, 60, 139},
      {13, 106, 131},
      {17, 105, 139},
      {17, 120, 131},
      {18, 120, 147},
      {24, 60, 147},
      {28, 60, 156},
      {2, 60, 131},
      {317, 140, 988},
      {100, 140, 247},
      {0, 100, REST_FREQUENCY},
      {1, 100, REST_FREQUENCY},
      {318, 100, REST_FREQUENCY},
      {319, 100, REST_FREQUENCY},
      {160, 59, REST_FREQUENCY},
      {-5, 100, REST_FREQUENCY},
      {400, 100, REST_FREQUENCY},
      {160, 160, REST_FREQUENCY},
      {-32768, -32768, REST_FREQUENCY},
      {32767, 32767, REST_FREQUENCY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hit_test_keyboard(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y)),
              c.result)
        << "(" << c.x << ", " << c.y << ")";
}

TEST(HitTest, EveryPointOfTheKeyBandSoundsAKeyOfTheTable) {
  for (int y = 60; y <= 140; ++y) {
    for (int x = 2; x <= 317; ++x) {
      const int r = hit_test_keyboard(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
      ASSERT_GE(r, 131) << x << "," << y;
      ASSERT_LE(r, 988) << x << "," << y;
    }
  }
}

TEST(KeyTables, WhiteKeysTileTheBandAndBlackKeysFollowTheirPattern) {
  EXPECT_EQ(WhiteKeyTable[0].x1, 2);
  for (int k = 1; k < WHITE_KEY_COUNT; ++k) {
    EXPECT_EQ(WhiteKeyTable[k].x1, WhiteKeyTable[k - 1].x2 + 1);
    EXPECT_EQ(WhiteKeyTable[k].x1, 15 * k + 3);
  }
  EXPECT_EQ(WhiteKeyTable[20].x2, 317);
  const int offsets[5] = {13, 28, 58, 73, 88}, semitones[5] = {1, 3, 6, 8, 10};
  for (int k = 0; k < BLACK_KEY_COUNT; ++k) {
    const KeyRecord& b = BlackKeyTable[k];
    EXPECT_EQ(b.x1, 105 * (k / 5) + offsets[k % 5]);
    EXPECT_EQ(b.x2, b.x1 + 10);
    EXPECT_EQ(b.row, k / 5 + 1);
    EXPECT_EQ(b.semitone, semitones[k % 5]);
  }
}

TEST(FrequencyTable, NaturalsAreEqualTemperedAndSharpsTheMeanOfTheirNeighbours) {
  for (int row = 0; row < OCTAVE_ROWS; ++row) {
    for (int s = 0; s < SEMITONES; ++s) {
      const double exact = 440.0 * std::pow(2.0, row - 2 + (s - 9) / 12.0);
      const int f = FrequencyTable[row * SEMITONES + s];
      const bool sharp = s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
      const double want = sharp ? (440.0 * std::pow(2.0, row - 2 + (s - 10) / 12.0) +
                                   440.0 * std::pow(2.0, row - 2 + (s - 8) / 12.0)) /
                                      2
                                : exact;
      // 1046 and 1318 are a unit below their rounded pitch; they have always been so.
      EXPECT_NEAR(f, want, 1.0) << row << "," << s;
    }
  }
  EXPECT_EQ(FrequencyTable[2 * 12 + 9], 440);
  EXPECT_EQ(FrequencyTable[4 * 12 + 0], 1046);
  EXPECT_EQ(FrequencyTable[4 * 12 + 4], 1318);
}

TEST(Shortcuts, EveryCharacterPlacesThePointerOnItsKey) {
  struct Case {
    const char* characters;
    int frequency, x, y;
  };
  const Case cases[] = {
      {"2", 139, 18, 76},      {"3", 156, 33, 76},      {"5", 185, 63, 76},
      {"6", 208, 78, 76},      {"7", 233, 93, 76},      {"9Ss", 278, 123, 76},
      {"0Dd", 312, 138, 76},   {"=+Gg", 371, 168, 76},  {"Hh", 416, 183, 76},
      {"Jj", 467, 198, 76},    {"Qq", 131, 10, 119},    {"Ww", 147, 26, 119},
      {"Ee", 165, 41, 119},    {"Rr", 175, 56, 119},    {"Tt", 196, 71, 119},
      {"Yy", 220, 86, 119},    {"Uu", 247, 101, 119},   {"IiZz", 262, 116, 119},
      {"OoXx", 294, 131, 119}, {"PpCc", 330, 146, 119}, {"[{Vv", 349, 161, 119},
      {"]}Bb", 392, 176, 119}, {"Nn", 440, 191, 119},   {"Mm", 494, 206, 119},
      {",<", 523, 221, 119},
  };
  int mapped = 0;
  for (const Case& c : cases) {
    for (const char* p = c.characters; *p; ++p) {
      const Shortcut* s = find_shortcut(static_cast<std::uint8_t>(*p));
      ASSERT_NE(s, nullptr) << *p;
      const PointerPlace place = shortcut_pointer_place(*s);
      EXPECT_EQ(place.x, c.x) << *p;
      EXPECT_EQ(place.y, c.y) << *p;
      EXPECT_EQ(hit_test_keyboard(place.x, place.y), c.frequency) << *p;
      if (*p < 'a' || *p > 'z') ++mapped;
    }
  }
  EXPECT_EQ(mapped, SHORTCUT_COUNT);  // the table above names every entry once
}

TEST(Shortcuts, EverythingElseIsUnmapped) {
  const std::string mapped = "2356790SD=+GHJQWERTYUIZOXPC[{V]}BNM,<";
  for (int c = 0; c < 256; ++c) {
    int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    const bool expected = mapped.find(static_cast<char>(upper)) != std::string::npos && upper != 0;
    EXPECT_EQ(find_shortcut(static_cast<std::uint8_t>(c)) != nullptr, expected) << c;
  }
}

}  // namespace
}  // namespace cgapiano
