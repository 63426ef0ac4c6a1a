#include "pc/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace cgapiano::pc {
namespace {

using Glyph = std::array<std::uint8_t, 8>;

constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;

Glyph glyph(int ch) {
  const std::uint8_t* rows = font_glyph(static_cast<std::uint8_t>(ch));
  Glyph out{};
  std::copy(rows, rows + out.size(), out.begin());
  return out;
}

bool blank(const Glyph& g) {
  return std::all_of(g.begin(), g.end(), [](std::uint8_t row) { return row == 0; });
}

// Rows drawn as '#' and '.', so a failure shows the glyph itself.
std::string picture(const Glyph& g) {
  std::string out;
  for (std::uint8_t row : g) {
    for (int bit = 7; bit >= 0; --bit) out += (row >> bit) & 1 ? '#' : '.';
    out += '\n';
  }
  return out;
}

std::string name(int ch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02Xh '%c'", ch, std::isprint(ch) ? ch : '?');
  return buf;
}

bool is_letter_or_digit(int ch) {
  return std::isalnum(ch) != 0;
}

TEST(FontTest, EveryPrintableGlyphIsDistinct) {
  for (int a = kFirstPrintable; a <= kLastPrintable; ++a) {
    for (int b = a + 1; b <= kLastPrintable; ++b) {
      EXPECT_NE(glyph(a), glyph(b)) << name(a) << " and " << name(b) << " share\n"
                                    << picture(glyph(a));
    }
  }
}

TEST(FontTest, SpaceIsBlankAndEveryOtherPrintableHasInk) {
  EXPECT_TRUE(blank(glyph(' '))) << picture(glyph(' '));
  for (int ch = kFirstPrintable + 1; ch <= kLastPrintable; ++ch) {
    EXPECT_FALSE(blank(glyph(ch))) << name(ch);
  }
}

TEST(FontTest, LettersAndDigitsLeaveTheRightColumnForSpacing) {
  for (int ch = kFirstPrintable; ch <= kLastPrintable; ++ch) {
    if (!is_letter_or_digit(ch)) continue;
    for (std::uint8_t row : glyph(ch)) {
      EXPECT_EQ(row & 0x01, 0) << name(ch) << "\n" << picture(glyph(ch));
    }
  }
}

// Only the descenders reach the bottom row; everything else leaves it for line spacing.
TEST(FontTest, OnlyDescendersReachTheBottomRow) {
  constexpr std::string_view kDescenders = "gjpqy";
  for (int ch = kFirstPrintable; ch <= kLastPrintable; ++ch) {
    if (!is_letter_or_digit(ch)) continue;
    const bool descends = kDescenders.find(static_cast<char>(ch)) != std::string_view::npos;
    EXPECT_EQ(glyph(ch)[7] != 0, descends) << name(ch) << "\n" << picture(glyph(ch));
  }
}

// Lowercase without ascenders starts at the x-height, so it must leave the top two rows empty.
TEST(FontTest, ShortLowercaseStaysBelowTheXHeight) {
  constexpr std::string_view kShort = "acegmnopqrsuvwxyz";
  for (char ch : kShort) {
    const Glyph g = glyph(ch);
    EXPECT_EQ(g[0] | g[1], 0) << name(ch) << "\n" << picture(g);
    EXPECT_NE(g[2], 0) << name(ch) << "\n" << picture(g);
  }
}

TEST(FontTest, CodesOutsidePrintableAsciiShowTheFallback) {
  const Glyph fallback = glyph(0x00);
  EXPECT_FALSE(blank(fallback));
  for (int ch = 0; ch <= 0xFF; ++ch) {
    if (ch >= kFirstPrintable && ch <= kLastPrintable) {
      EXPECT_NE(glyph(ch), fallback) << name(ch) << " looks like the fallback";
    } else {
      EXPECT_EQ(glyph(ch), fallback) << name(ch) << "\n" << picture(glyph(ch));
    }
  }
}

}  // namespace
}  // namespace cgapiano::pc
