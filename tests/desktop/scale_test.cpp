// The picture scaled into a window's pixels: at every window size the picture keeps its 4:3
// place, each of its pixels a block of whole window pixels, none lost, blocks at most one pixel
// apart in size, black around it.
#include "host/sdl/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace cgapiano::sdl {
namespace {

constexpr std::uint32_t BLACK = 0xDEAD0000u;  // no grey maps to it

struct Case {
  int frame_width, window_width, window_height;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.frame_width << "x200 in " << c.window_width << "x" << c.window_height;
}

class ScaledPicture : public ::testing::TestWithParam<Case> {
 protected:
  // The window after drawing a frame whose every pixel's grey is `grey(x, y)`.
  template <typename Grey>
  std::vector<std::uint32_t> draw(Grey grey) {
    const Case c = GetParam();
    pc::Frame frame;
    frame.width = c.frame_width;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        frame.grey[static_cast<std::size_t>(y) * frame.width + x] =
            static_cast<std::uint8_t>(grey(x, y));
    Palette palette;
    for (int g = 0; g < 256; ++g) palette.grey[g] = static_cast<std::uint32_t>(g);
    palette.black = BLACK;
    // A pitch wider than the row, as surfaces may have: the padding must stay untouched.
    const int pitch = c.window_width + 3;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(pitch) * c.window_height, 0x5Au);
    scale_picture(frame, palette, picture_area(c.window_width, c.window_height),
                  {pixels.data(), pitch, c.window_width, c.window_height});
    for (int y = 0; y < c.window_height; ++y)
      for (int x = c.window_width; x < pitch; ++x)
        EXPECT_EQ(pixels[static_cast<std::size_t>(y) * pitch + x], 0x5Au) << "padding of row " << y;
    std::vector<std::uint32_t> shown;
    for (int y = 0; y < c.window_height; ++y)
      shown.insert(shown.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y) * pitch,
                   pixels.begin() + static_cast<std::ptrdiff_t>(y) * pitch + c.window_width);
    return shown;
  }
};

// Which picture column (or row) each window column (or row) shows, across `length` window pixels
// of a picture `source` pixels long: each a block, in order, none lost, even in size, and never
// further off than the pixels it overlaps.
void expect_even_blocks(const std::vector<int>& shows, int source, const char* what) {
  SCOPED_TRACE(what);
  const int length = static_cast<int>(shows.size());
  std::vector<int> block(static_cast<std::size_t>(source), 0);
  for (int i = 0; i < length; ++i) {
    const long long from = static_cast<long long>(i) * source;
    const int lowest = static_cast<int>(from / length);
    const int highest = static_cast<int>((from + source - 1) / length);
    ASSERT_GE(shows[i], lowest) << "window pixel " << i;
    ASSERT_LE(shows[i], highest) << "window pixel " << i;
    if (i > 0) {
      ASSERT_GE(shows[i], shows[i - 1]) << "window pixel " << i;
    }
    ++block[shows[i]];
  }
  const auto [fewest, most] = std::minmax_element(block.begin(), block.end());
  EXPECT_GE(*fewest, 1) << "a picture pixel is lost";
  EXPECT_LE(*most - *fewest, 1) << "blocks of uneven size";
}

TEST_P(ScaledPicture, ShowsEveryPixelAsAnEvenBlockInItsLetterbox) {
  const Case c = GetParam();
  const Area a = picture_area(c.window_width, c.window_height);
  // Three pictures tell each window pixel's source apart: the row, and the column in two bytes.
  const auto rows = draw([](int, int y) { return y; });
  const auto low = draw([](int x, int) { return x & 0xFF; });
  const auto high = draw([](int x, int) { return x >> 8; });
  std::vector<int> row_of(static_cast<std::size_t>(a.h)), column_of(static_cast<std::size_t>(a.w));
  for (int y = 0; y < c.window_height; ++y)
    for (int x = 0; x < c.window_width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * c.window_width + x;
      if (!area_contains(a, x, y)) {
        ASSERT_EQ(rows[i], BLACK) << "border pixel " << x << "," << y;
        continue;
      }
      const int column = static_cast<int>(low[i] | high[i] << 8);
      // Nearest neighbour: a window row shows one picture row, a window column one column.
      if (x == a.x) row_of[y - a.y] = static_cast<int>(rows[i]);
      ASSERT_EQ(static_cast<int>(rows[i]), row_of[y - a.y]) << "pixel " << x << "," << y;
      if (y == a.y) column_of[x - a.x] = column;
      ASSERT_EQ(column, column_of[x - a.x]) << "pixel " << x << "," << y;
    }
  expect_even_blocks(column_of, c.frame_width, "columns");
  expect_even_blocks(row_of, 200, "rows");
}

// A picture that changed in a few rows alone: drawing those rows over the last picture gives the
// window the new one whole, and nothing outside the rows drawn is touched.
TEST_P(ScaledPicture, DrawingTheChangedRowsOverTheLastPictureShowsTheNewOne) {
  const Case c = GetParam();
  pc::Frame before, after;
  before.width = after.width = c.frame_width;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < c.frame_width; ++x) {
      const auto i = static_cast<std::size_t>(y) * c.frame_width + x;
      before.grey[i] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
      after.grey[i] = y >= 50 && y <= 60 && x % 3 == 0 ? 255 : before.grey[i];
    }
  EXPECT_GT(changed_rows(before, before).first, changed_rows(before, before).last);
  const Rows rows = changed_rows(after, before);
  EXPECT_EQ(rows.first, 50);
  EXPECT_EQ(rows.last, 60);
  Palette palette;
  for (int g = 0; g < 256; ++g) palette.grey[g] = static_cast<std::uint32_t>(g);
  palette.black = BLACK;
  const Area area = picture_area(c.window_width, c.window_height);
  const auto size = static_cast<std::size_t>(c.window_width) * c.window_height;
  std::vector<std::uint32_t> window(size), whole(size);
  const Pixels into{window.data(), c.window_width, c.window_width, c.window_height};
  scale_picture(before, palette, area, into);
  const std::vector<std::uint32_t> shown_before = window;
  const Band band = scale_picture(after, palette, area, into, rows);
  scale_picture(after, palette, area,
                {whole.data(), c.window_width, c.window_width, c.window_height});
  ASSERT_EQ(window, whole);
  ASSERT_GT(band.count, 0);
  for (int y = 0; y < c.window_height; ++y) {
    if (y >= band.top && y < band.top + band.count) continue;
    const auto from = static_cast<std::ptrdiff_t>(y) * c.window_width;
    ASSERT_TRUE(std::equal(window.begin() + from, window.begin() + from + c.window_width,
                           shown_before.begin() + from))
        << "window row " << y << " outside the band drawn";
  }
  // The band is the window rows that show picture rows 50 to 60, no more.
  EXPECT_EQ(band.top, area.y + (50 * area.h + 199) / 200);
  EXPECT_EQ(band.top + band.count, area.y + (61 * area.h + 199) / 200);
}

INSTANTIATE_TEST_SUITE_P(
    WindowSizes, ScaledPicture,
    ::testing::Values(Case{320, 960, 720},     // as the window opens
                      Case{320, 1200, 600},    // wide: bars left and right
                      Case{320, 1280, 1024},   // a full screen taller than 4:3
                      Case{320, 1920, 1080},   // a wide full screen
                      Case{320, 1920, 1440},   // the opening size on a display of double density
                      Case{320, 320, 240},     // the smallest window
                      Case{320, 321, 241},     // odd sizes: blocks of two sizes
                      Case{320, 333, 999},     // tall: bars above and below
                      Case{640, 960, 720},     // the farewell picture's mode
                      Case{640, 1366, 768}));  // on a common laptop screen

}  // namespace
}  // namespace cgapiano::sdl
