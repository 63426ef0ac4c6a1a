// The icon must read as a piano keyboard at every size it is drawn at: whole white keys below,
// raised keys between them above, in the piano screen's four shades.
#include "tools/icon/icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tools/pictures/canvas.h"

namespace cgapiano {
namespace {

struct Span {
  int start, length;
};

// Runs of `shade` along row y.
std::vector<Span> spans(const std::vector<int>& icon, int size, int y, int shade) {
  std::vector<Span> out;
  for (int x = 0; x < size; ++x) {
    if (icon[y * size + x] != shade) continue;
    if (!out.empty() && out.back().start + out.back().length == x)
      ++out.back().length;
    else
      out.push_back({x, 1});
  }
  return out;
}

class IconAtSize : public testing::TestWithParam<int> {};

TEST_P(IconAtSize, UsesTheScreensShadesAndRoundsItsCorners) {
  const int size = GetParam();
  const std::vector<int> icon = icon::draw_icon(size);
  ASSERT_EQ(icon.size(), static_cast<std::size_t>(size * size));
  for (const int shade : icon) EXPECT_TRUE(shade == icon::OUTSIDE || (shade >= 0 && shade <= 3));
  for (const int corner : {0, size - 1, size * (size - 1), size * size - 1})
    EXPECT_EQ(icon[corner], icon::OUTSIDE);
  EXPECT_NE(icon[size / 2 * size + size / 2], icon::OUTSIDE);
}

// Lower down, the white keys are whole and alike; higher up, a raised key covers the line between
// two of them, on both sides alike, in groups of two and three as on a piano.
TEST_P(IconAtSize, ShowsWhiteKeysWithRaisedKeysBetweenThem) {
  const int size = GetParam();
  const std::vector<int> icon = icon::draw_icon(size);
  const auto white_pixels = [&](int y) {
    return std::count(icon.begin() + y * size, icon.begin() + (y + 1) * size, pictures::WHITE);
  };
  // The lowest row with four or more white keys, then the highest row that shows those keys
  // narrowed by raised keys.
  int low = -1, high = -1;
  for (int y = size - 1; y >= 0 && low < 0; --y)
    if (spans(icon, size, y, pictures::WHITE).size() >= 4) low = y;
  ASSERT_GE(low, 0) << "no row of white keys";
  const std::vector<Span> keys = spans(icon, size, low, pictures::WHITE);
  for (int y = 0; y < low && high < 0; ++y)
    if (spans(icon, size, y, pictures::WHITE).size() == keys.size() &&
        white_pixels(y) < white_pixels(low) * 9 / 10)
      high = y;
  ASSERT_GE(high, 0) << "no row where raised keys narrow the white keys";
  EXPECT_LT(high, low - size / 8) << "raised keys as long as the white keys";

  int widest = 0;
  for (const Span& k : keys) widest = std::max(widest, k.length);
  for (const Span& k : keys) {
    EXPECT_GE(k.length, 2);
    EXPECT_LE(widest - k.length, 1) << "white key at " << k.start;
  }
  const auto at = [&](int x) { return icon[high * size + x]; };
  std::vector<bool> raised;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const bool left = at(keys[i].start + keys[i].length - 1) != pictures::WHITE;
    const bool right = at(keys[i + 1].start) != pictures::WHITE;
    EXPECT_EQ(left, right) << "raised key after white key " << i << " not on the line";
    raised.push_back(left);
  }
  ASSERT_GE(raised.size(), 3u);
  // From C: raised keys after C, D, F, G and A, none after E and B.
  for (std::size_t i = 0; i < raised.size(); ++i)
    EXPECT_EQ(raised[i], i % 7 != 2 && i % 7 != 6) << "after white key " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconAtSize, testing::ValuesIn(icon::SIZES));

}  // namespace
}  // namespace cgapiano
