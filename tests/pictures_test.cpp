// The stored pictures against the screen layout the program relies on, and the code they are
// stored in.
#include "data/pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "data/keys.h"
#include "data/markers.h"
#include "pc/cga.h"
#include "screens/picture_store.h"
#include "tools/pictures/rle.h"

namespace cgapiano {
namespace {

constexpr int ROW_BYTES = pc::CGA_BYTES_PER_ROW;

struct StoredPicture {
  const char* name;
  const std::uint8_t* code;
  PictureIndex index;
};

const StoredPicture Pictures[] = {{"title", TitlePicture, PictureIndex::Title},
                                  {"keyboard", KeyboardPicture, PictureIndex::Keyboard},
                                  {"menu", MenuPicture, PictureIndex::Menu},
                                  {"exit", ExitPicture, PictureIndex::Exit}};

std::vector<std::uint8_t> expand(const std::uint8_t* code, std::size_t length,
                                 std::uint8_t sentinel = 0x5A) {
  std::vector<std::uint8_t> out(PICTURE_BUFFER_BYTES, sentinel);
  decode_rle(code, out.data(), static_cast<std::int16_t>(length));
  return out;
}

std::vector<std::uint8_t> expand(PictureIndex which) {
  return expand(Pictures[static_cast<int>(which)].code, picture_length(which));
}

int shade(const std::vector<std::uint8_t>& screen, int x, int y) {
  return (screen[y * ROW_BYTES + x / 4] >> (6 - 2 * (x % 4))) & 3;
}

int hires(const std::vector<std::uint8_t>& screen, int x, int y) {
  return (screen[y * ROW_BYTES + x / 8] >> (7 - x % 8)) & 1;
}

// Walks a code as the decoder would and reports the first broken rule, or "" if none.
std::string code_fault(const std::uint8_t* code, std::size_t length, std::size_t expected) {
  std::size_t in = 0, out = 0;
  while (in < length) {
    const std::uint8_t b = code[in++];
    if (b < 0xC0) {
      ++out;
      continue;
    }
    const std::size_t count = b & 0x3F;
    if (count == 0) return "run of 0 at " + std::to_string(in - 1);
    if (in >= length) return "run code without a value at the end";
    const std::uint8_t value = code[in++];
    if (count == 1 && value < 0xC0) return "value below C0h coded as a run of 1";
    if (out % ROW_BYTES + count > ROW_BYTES)
      return "run crosses the end of row " + std::to_string(out / ROW_BYTES);
    out += count;
  }
  if (out != expected) return "decodes to " + std::to_string(out) + " bytes";
  return "";
}

TEST(Pictures, EachDecodesToExactlyOneScreen) {
  for (const StoredPicture& p : Pictures) {
    SCOPED_TRACE(p.name);
    // Two fills tell bytes the decoder wrote from bytes it left alone.
    const auto a = expand(p.code, picture_length(p.index), 0x00);
    const auto b = expand(p.code, picture_length(p.index), 0xFF);
    for (std::size_t i = 0; i < SCREEN_BYTES; ++i) ASSERT_EQ(a[i], b[i]) << "byte " << i;
    for (std::size_t i = SCREEN_BYTES; i < PICTURE_BUFFER_BYTES; ++i) {
      ASSERT_EQ(a[i], 0x00) << "byte " << i;
      ASSERT_EQ(b[i], 0xFF) << "byte " << i;
    }
  }
}

TEST(Pictures, StoredCodeKeepsTheEncoderRules) {
  for (const StoredPicture& p : Pictures) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(code_fault(p.code, picture_length(p.index), SCREEN_BYTES), "");
  }
}

TEST(Pictures, StoredCodeIsWhatTheEncoderMakesOfTheScreen) {
  for (const StoredPicture& p : Pictures) {
    SCOPED_TRACE(p.name);
    auto screen = expand(p.index);
    screen.resize(SCREEN_BYTES);
    const std::vector<std::uint8_t> again = pictures::encode_rle(screen);
    ASSERT_EQ(again.size(), picture_length(p.index));
    EXPECT_TRUE(std::equal(again.begin(), again.end(), p.code));
  }
}

TEST(Encoder, RoundTripsAwkwardInputs) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
  };
  std::vector<Case> cases;
  {
    std::vector<std::uint8_t> high;
    for (int i = 0; i < 4 * ROW_BYTES; ++i)
      high.push_back(static_cast<std::uint8_t>(0xC0 + i % 64));
    cases.push_back({"every byte C0h..FFh alone", high});
  }
  cases.push_back({"a long run of a high byte", std::vector<std::uint8_t>(3 * ROW_BYTES, 0xFF)});
  {
    // Runs of 63, 64 and 65 that all straddle row ends.
    std::vector<std::uint8_t> runs;
    for (int len : {70, 63, 64, 65, 130, 1, 2}) runs.insert(runs.end(), len, 0x11);
    runs.insert(runs.end(), 3, 0xC0);
    runs.resize(6 * ROW_BYTES, 0x3F);
    cases.push_back({"runs across rows", runs});
  }
  {
    std::vector<std::uint8_t> mixed;
    for (int i = 0; i < 2 * ROW_BYTES; ++i) mixed.push_back(i % 3 ? 0xBF : 0xC1);
    cases.push_back({"high and low bytes interleaved", mixed});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto code = pictures::encode_rle(c.data);
    EXPECT_EQ(code_fault(code.data(), code.size(), c.data.size()), "");
    auto out = expand(code.data(), code.size());
    out.resize(c.data.size());
    EXPECT_EQ(out, c.data);
  }
}

// What the piano screen holds from row 60 to row 140, from the layout rules alone.
int expected_key_pixel(int x, int y) {
  if (x == 0 || x == 319) return 2;
  if (x == 318) return 1;
  if (y == 60 || y == 140 || x <= 2 || x == 317) return 0;
  if (y <= 105) {
    for (const KeyRecord& k : BlackKeyTable)
      if (k.x1 <= x && x <= k.x2) return 2;
  }
  const bool separator = x >= 17 && x <= 303 && (x - 17) % 15 <= 1;
  return separator ? 0 : 3;
}

TEST(KeyboardPicture, KeysMatchTheLayoutPixelForPixel) {
  const auto screen = expand(PictureIndex::Keyboard);
  for (int y = 60; y <= 140; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(shade(screen, x, y), expected_key_pixel(x, y)) << "x " << x << " y " << y;
}

TEST(KeyboardPicture, KeyTablesAgreeWithTheSeparators) {
  // Each white key starts on the second column of the line at its left.
  for (int k = 0; k < WHITE_KEY_COUNT; ++k) {
    EXPECT_EQ(expected_key_pixel(WhiteKeyTable[k].x1, 120), 0) << "white key " << k;
    EXPECT_EQ(expected_key_pixel(WhiteKeyTable[k].x1 + 1, 120), 3) << "white key " << k;
  }
  for (const KeyRecord& k : BlackKeyTable) EXPECT_EQ(k.x2 - k.x1, 10);
}

TEST(KeyboardPicture, FrameIsLightGrey) {
  const auto screen = expand(PictureIndex::Keyboard);
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(shade(screen, x, 0), 2) << x;
    EXPECT_EQ(shade(screen, x, 199), 2) << x;
  }
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(shade(screen, 0, y), 2) << y;
    EXPECT_EQ(shade(screen, 319, y), 2) << y;
  }
}

TEST(KeyboardPicture, BandsAreOneCheckerWhereNothingIsDrawn) {
  const auto screen = expand(PictureIndex::Keyboard);
  const int phase = shade(screen, 1, 1);
  ASSERT_TRUE(phase == 0 || phase == 1);
  const Rect empty[] = {
      {97, 1, 112, 59}, {210, 1, 222, 59}, {160, 141, 271, 198}, {273, 141, 318, 175}};
  for (const Rect& r : empty)
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x)
        ASSERT_EQ(shade(screen, x, y), ((x + y) % 2 == 0) ? phase : 1 - phase)
            << "x " << x << " y " << y;
}

TEST(KeyboardPicture, ExitBoxIsOutlinedBlackWithWhiteWord) {
  const auto screen = expand(PictureIndex::Keyboard);
  for (int x = ExitArea.x1; x <= ExitArea.x2; ++x) EXPECT_EQ(shade(screen, x, ExitArea.y1), 2);
  for (int y = ExitArea.y1; y <= ExitArea.y2; ++y) EXPECT_EQ(shade(screen, ExitArea.x1, y), 2);
  int white = 0;
  for (int y = ExitArea.y1 + 1; y < ExitArea.y2; ++y) {
    for (int x = ExitArea.x1 + 1; x < ExitArea.x2; ++x) {
      const int s = shade(screen, x, y);
      ASSERT_TRUE(s == 0 || s == 3) << "x " << x << " y " << y;
      white += s == 3;
    }
  }
  EXPECT_GT(white, 20);  // the word is there
}

int marker_pixel(const std::uint8_t* image, int x, int y) {
  return (image[4 + y * 3 + x / 4] >> (6 - 2 * (x % 4))) & 3;
}

TEST(KeyboardPicture, PlainMarkersRestoreEveryKeyExactly) {
  const auto screen = expand(PictureIndex::Keyboard);
  struct Place {
    const std::uint8_t* image;
    const KeyRecord* keys;
    int count;
    int top;
  };
  const Place places[] = {{PlainBlackKey, BlackKeyTable, BLACK_KEY_COUNT, 76},
                          {PlainWhiteKey, WhiteKeyTable, WHITE_KEY_COUNT, 119}};
  for (const Place& p : places) {
    ASSERT_EQ(p.image[0] | p.image[1] << 8, 24);
    ASSERT_EQ(p.image[2] | p.image[3] << 8, 20);
    for (int k = 0; k < p.count; ++k)
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 12; ++x)
          ASSERT_EQ(marker_pixel(p.image, x, y), shade(screen, p.keys[k].x1 + x, p.top + y))
              << "key " << k << " at " << p.top << ", pixel " << x << "," << y;
  }
}

TEST(MenuPicture, CellsAreBlackInside) {
  const auto screen = expand(PictureIndex::Menu);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 5; ++row)
      for (int y = row * 24 + 1; y <= row * 24 + 22; ++y)
        for (int x = col * 80 + 1; x <= col * 80 + 78; ++x)
          ASSERT_EQ(shade(screen, x, y), 0) << "cell " << col << "," << row;
}

TEST(MenuPicture, GridAndFrameAreDarkGrey) {
  const auto screen = expand(PictureIndex::Menu);
  for (int y = 0; y < 120; ++y)
    for (int x : {0, 79, 80, 159, 160, 239, 240, 319}) EXPECT_EQ(shade(screen, x, y), 1);
  for (int x = 0; x < 320; ++x)
    for (int y : {0, 23, 24, 47, 48, 71, 72, 95, 96, 119, 199}) EXPECT_EQ(shade(screen, x, y), 1);
  for (int y = 120; y < 200; ++y) {
    EXPECT_EQ(shade(screen, 0, y), 1);
    EXPECT_EQ(shade(screen, 319, y), 1);
  }
}

TEST(ExitPicture, HasABlackBorderOnWhite) {
  const auto screen = expand(PictureIndex::Exit);
  for (int x = 0; x < 640; ++x) {
    EXPECT_EQ(hires(screen, x, 0), 0);
    EXPECT_EQ(hires(screen, x, 199), 0);
  }
  int white = 0;
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(hires(screen, 0, y), 0);
    EXPECT_EQ(hires(screen, 639, y), 0);
    for (int x = 0; x < 640; ++x) white += hires(screen, x, y);
  }
  EXPECT_GT(white, 640 * 200 / 2);  // black ink on a white page
}

TEST(TitlePicture, BackgroundIsAnEvenDitherOfDarkGreyAndWhite) {
  const auto screen = expand(PictureIndex::Title);
  // The strip down the right edge and the gap under the portrait show only background.
  const Rect open[] = {{318, 0, 319, 199}, {200, 158, 319, 176}};
  for (const Rect& r : open)
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x)
        ASSERT_EQ(shade(screen, x, y), (x + y) % 2 ? 3 : 1) << "x " << x << " y " << y;
}

}  // namespace
}  // namespace cgapiano
