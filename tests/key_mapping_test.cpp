// Folding any frequency onto a key of the three octaves.
#include "sound/key_mapping.h"

#include <gtest/gtest.h>

#include "data/keys.h"
#include "data/tunes.h"

namespace cgapiano {
namespace {

struct Bound {
  int band;
  int low[12];  // first frequency of each semitone C..B; the band ends at the next band's start
};

// Every bound binds exactly; they follow no formula.
constexpr Bound BANDS[6] = {
    {1, {64, 67, 71, 76, 80, 85, 90, 96, 101, 107, 114, 120}},
    {2, {127, 136, 143, 152, 160, 170, 180, 190, 202, 215, 227, 240}},
    {3, {255, 270, 286, 304, 322, 340, 360, 382, 406, 428, 454, 480}},
    {4, {512, 540, 572, 605, 643, 680, 720, 765, 810, 855, 910, 965}},
    {5, {1024, 1080, 1144, 1210, 1286, 1340, 1440, 1530, 1620, 1710, 1820, 1930}},
    {6, {2048, 2160, 2288, 2420, 2572, 2680, 2880, 3060, 3240, 3420, 3640, 3860}},
};
constexpr int BAND_END[6] = {126, 254, 511, 1023, 2047, 4096};

struct Key {
  int key;
  bool white;
};

// The key of semitone s in band b, as the keyboard shows it.
Key expected_key(int band, int s) {
  static const int white_of[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
  static const int black_of[12] = {-1, 0, -1, 1, -1, -1, 2, -1, 3, -1, 4, -1};
  const int octave = band == 1 || band == 4 ? 2 : band == 2 || band == 5 ? 0 : 1;
  if (white_of[s] >= 0) return {octave * 7 + white_of[s], true};
  return {octave * 5 + black_of[s], false};
}

TEST(FrequencyToKey, EveryBoundOfEverySemitone) {
  for (int b = 0; b < 6; ++b) {
    for (int s = 0; s < 12; ++s) {
      const int first = BANDS[b].low[s];
      const int last = s < 11 ? BANDS[b].low[s + 1] - 1 : BAND_END[b];
      const Key want = expected_key(BANDS[b].band, s);
      for (const int f : {first, last}) {
        key_is_white = 7;
        EXPECT_EQ(frequency_to_key(static_cast<std::int16_t>(f)), want.key) << f;
        EXPECT_EQ(key_is_white, want.white ? 1 : 0) << f;
      }
    }
  }
}

TEST(FrequencyToKey, OutsideTheBandsIsNoKeyAndWhite) {
  for (const int f : {63, 4097, 0, -1, -25536, int{REST_FREQUENCY}, -32768, 1, 5000}) {
    frequency_to_key(139);  // black first, so the flag must be set back
    ASSERT_EQ(key_is_white, 0);
    EXPECT_EQ(frequency_to_key(static_cast<std::int16_t>(f)), -1) << f;
    EXPECT_EQ(key_is_white, 1) << f;
  }
}

TEST(FrequencyToKey, OctaveEdgesAndNeighboursFoldOntoTheirKeys) {
  const std::tuple<int, int, int> cases[] = {
      {64, 14, 1},  {4096, 13, 1}, {126, 20, 1},  {127, 0, 1},  {254, 6, 1},  {255, 7, 1},
      {511, 13, 1}, {512, 14, 1},  {1023, 20, 1}, {1024, 0, 1}, {2047, 6, 1}, {2048, 7, 1},
      {66, 14, 1},  {67, 10, 0},   {139, 0, 0},   {466, 9, 0},  {440, 12, 1}, {441, 12, 1},
  };
  for (const auto& [f, key, white] : cases) {
    SCOPED_TRACE(f);
    EXPECT_EQ(frequency_to_key(static_cast<std::int16_t>(f)), key) << f;
    EXPECT_EQ(key_is_white, white) << f;
  }
}

TEST(FrequencyToKey, TableValuesMapToTheirOwnKeys) {
  for (int row = 0; row < OCTAVE_ROWS; ++row) {
    for (int s = 0; s < SEMITONES; ++s) {
      const std::int16_t f = FrequencyTable[row * SEMITONES + s];
      const int key = frequency_to_key(f);
      if (row == 6) {
        EXPECT_EQ(key, -1) << f;
        continue;
      }
      const KeyRecord& k = key_is_white ? WhiteKeyTable[key] : BlackKeyTable[key];
      EXPECT_EQ(k.semitone, s) << f;
      if (row >= 1 && row <= 3) {
        EXPECT_EQ(k.row, row) << f;
      }
    }
  }
}

}  // namespace
}  // namespace cgapiano
