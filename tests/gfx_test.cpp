// The graphics operations over video memory.
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/cga.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

// Runs `body` in mode `mode` with a recognisable pattern on the screen.
void in_mode(int mode, const std::function<void()>& body) {
  testing::TestHost host;
  pc::run(host, {}, [&] {
    gfx_set_video_mode(static_cast<std::int16_t>(mode));
    for (std::size_t i = 0; i < pc::CGA_MEMORY_BYTES; ++i)
      pc::cga_memory()[i] = static_cast<std::uint8_t>(i * 37 + 11);
    body();
  });
}

TEST(Gfx, GrabThenPutElsewhereCopiesThePixels) {
  for (const int mode : {5, 6}) {
    in_mode(mode, [&] {
      std::vector<std::uint8_t> image(4 + 22 * 20 + 64);
      gfx_grab_image(81, 25, 158, 46, image.data());  // a menu cell's inner area, 78 x 22
      const int bits = mode == 5 ? 2 : 1;
      EXPECT_EQ(image[0] | image[1] << 8, 78 * bits);
      EXPECT_EQ(image[2] | image[3] << 8, 22);
      gfx_put_image(3, 150, image.data(), PUT_COPY);
      for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 78; ++x)
          ASSERT_EQ(pc::cga_pixel(3 + x, 150 + y), pc::cga_pixel(81 + x, 25 + y)) << x << "," << y;
    });
  }
}

TEST(Gfx, InvertComplementsEveryPixelAndTwiceRestores) {
  in_mode(5, [] {
    std::vector<int> before;
    for (int y = 10; y < 20; ++y)
      for (int x = 7; x < 20; ++x) before.push_back(pc::cga_pixel(x, y));
    std::uint8_t image[4 + 10 * 4];
    gfx_grab_image(19, 19, 7, 10, image);  // corners in either order
    gfx_put_image(7, 10, image, PUT_INVERT);
    std::size_t i = 0;
    for (int y = 10; y < 20; ++y)
      for (int x = 7; x < 20; ++x) ASSERT_EQ(pc::cga_pixel(x, y), 3 - before[i++]);
    gfx_put_image(7, 10, image, PUT_COPY);
    i = 0;
    for (int y = 10; y < 20; ++y)
      for (int x = 7; x < 20; ++x) ASSERT_EQ(pc::cga_pixel(x, y), before[i++]);
  });
}

TEST(Gfx, NothingIsStoredOrDrawnOffTheScreen) {
  in_mode(5, [] {
    std::uint8_t image[64];
    std::fill(std::begin(image), std::end(image), 0xEE);
    const std::tuple<int, int, int, int> grabs[] = {
        {-1, 0, 10, 10}, {0, -1, 10, 10}, {310, 0, 320, 10}, {0, 190, 10, 200}};
    for (const auto& [x1, y1, x2, y2] : grabs) {
      gfx_grab_image(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                     static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2), image);
      EXPECT_EQ(image[0], 0xEE);
    }
    // A 12 x 20 image whose far corner would leave the screen, and bad sizes.
    std::uint8_t marker[64] = {24, 0, 20, 0};
    std::vector<std::uint8_t> screen(pc::cga_memory(), pc::cga_memory() + pc::CGA_MEMORY_BYTES);
    const std::pair<int, int> places[] = {{309, 0}, {0, 181}, {-1, 0}, {0, -1}};
    for (const auto& [x, y] : places)
      gfx_put_image(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), marker, PUT_COPY);
    std::uint8_t empty[8] = {0, 0, 1, 0};
    gfx_put_image(0, 0, empty, PUT_COPY);
    std::uint8_t flat[8] = {8, 0, 0, 0};
    gfx_put_image(0, 0, flat, PUT_COPY);
    std::uint8_t huge[8] = {0x01, 0x40, 1, 0};  // 16385 bits
    gfx_put_image(0, 0, huge, PUT_COPY);
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), pc::cga_memory()));
    // Exactly at the far corner is allowed.
    gfx_put_image(308, 180, marker, PUT_COPY);
    EXPECT_EQ(pc::cga_pixel(319, 199), 0);
  });
}

TEST(Gfx, BoxFillAndBorderUseTheClampedDrawingColour) {
  in_mode(5, [] {
    const int inside_before = pc::cga_pixel(22, 21);
    gfx_set_draw_colour(9);  // above the highest index: 3
    gfx_draw_box(BOX_FILL, 10, 10, 12, 12);
    gfx_set_draw_colour(0);
    gfx_draw_box(BOX_BORDER, 20, 20, 24, 23);
    gfx_draw_box(1, 30, 30, 31, 31);  // not a control that draws
    for (int y = 10; y <= 12; ++y)
      for (int x = 10; x <= 12; ++x) EXPECT_EQ(pc::cga_pixel(x, y), 3);
    for (int x = 20; x <= 24; ++x) EXPECT_EQ(pc::cga_pixel(x, 20), 0);
    for (int y = 20; y <= 23; ++y) EXPECT_EQ(pc::cga_pixel(24, y), 0);
    EXPECT_EQ(pc::cga_pixel(22, 21), inside_before);  // a border leaves the inside alone
  });
}

TEST(Gfx, TextCursorIsClampedToTheGrid) {
  // Row and column are 1-based; out-of-range values land in the nearest cell.
  struct Case {
    int row, column, x, y;
  };
  for (const Case c : {Case{99, 1, 0, 192}, Case{1, 99, 312, 0}, Case{-5, -5, 0, 0}}) {
    in_mode(5, [&] {
      gfx_set_draw_colour(0);
      gfx_draw_box(BOX_FILL, 0, 0, 319, 199);
      gfx_move_text_cursor(static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.column));
      console_printf("%s", "X");
      int lit = 0, elsewhere = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          const bool in_cell = x >= c.x && x < c.x + 8 && y >= c.y && y < c.y + 8;
          (in_cell ? lit : elsewhere) += pc::cga_pixel(x, y) != 0;
        }
      EXPECT_GT(lit, 0) << c.row << "," << c.column;
      EXPECT_EQ(elsewhere, 0) << c.row << "," << c.column;
    });
  }
}

TEST(Gfx, ModeChangeResetsTheDrawingColour) {
  in_mode(5, [] {
    gfx_set_draw_colour(1);
    EXPECT_EQ(gfx_set_video_mode(7), 0);
    gfx_set_video_mode(5);
    gfx_draw_box(BOX_FILL, 0, 0, 0, 0);
    EXPECT_EQ(pc::cga_pixel(0, 0), 3);
  });
}

}  // namespace
}  // namespace cgapiano
