// Expanding and showing the stored pictures, and the opening sequence.
#include "screens/picture_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/pictures.h"
#include "host/sim/sim.h"
#include "pc/cga.h"
#include "tests/screen_reader.h"
#include "tests/test_host.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& code, std::size_t capacity) {
  std::vector<std::uint8_t> out(capacity + 8, 0xEE);
  decode_rle(code.data(), out.data(), static_cast<std::int16_t>(code.size()), capacity);
  return out;
}

TEST(DecodeRle, CodesLiteralsAndRuns) {
  struct Case {
    std::vector<std::uint8_t> code;
    std::vector<std::uint8_t> expected;  // what precedes the untouched 0xEE fill
  };
  const Case cases[] = {
      {{0x01, 0x02}, {0x01, 0x02}},
      {{0xC3, 0x07}, {0x07, 0x07, 0x07}},
      {{0xC0, 0x55, 0x01}, {0x01}},  // count 0 consumes its value and writes nothing
      {{0xC2, 0xC5}, {0xC5, 0xC5}},  // a value of C0h or above is a pixel, not a code
      {{0xC1, 0xFF, 0xBF}, {0xFF, 0xBF}},
      {{0xFF, 0x00}, std::vector<std::uint8_t>(63, 0)},
      {{0x09, 0xC4}, {0x09}},  // a run code cut off by the length writes nothing
  };
  for (const Case& c : cases) {
    const auto out = decode(c.code, 100);
    std::vector<std::uint8_t> want = c.expected;
    want.resize(108, 0xEE);
    EXPECT_EQ(out, want);
  }
}

TEST(DecodeRle, StopsAtTheEndOfItsBuffer) {
  const std::vector<std::uint8_t> code = {0xFF, 0x11, 0xFF, 0x22, 0x33};
  const auto out = decode(code, 70);
  for (std::size_t i = 0; i < 70; ++i) EXPECT_NE(out[i], 0xEE) << i;
  for (std::size_t i = 70; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

TEST(ShowPicture, RowsGoToTheirBankInterleaved) {
  testing::TestHost host;
  std::vector<std::uint8_t> picture(PICTURE_BUFFER_BYTES);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i / 80);
  std::vector<std::uint8_t> video;
  pc::run(host, {}, [&] {
    pc::cga_memory()[8000] = 0x5A;  // the even bank's unused tail is never written
    pc::cga_memory()[0x3FFF] = 0x5A;
    show_picture(picture.data());
    video.assign(pc::cga_memory(), pc::cga_memory() + pc::CGA_MEMORY_BYTES);
  });
  for (int y = 0; y < 200; ++y) {
    const std::size_t at = (y % 2 ? 0x2000 : 0) + 80 * static_cast<std::size_t>(y / 2);
    EXPECT_EQ(video[at], static_cast<std::uint8_t>(y)) << y;
    EXPECT_EQ(video[at + 79], static_cast<std::uint8_t>(y)) << y;
  }
  EXPECT_EQ(video[0x2000 + 7999], 199);  // row 199 ends at offset 7999 of the odd bank
  EXPECT_EQ(video[8000], 0x5A);
  EXPECT_EQ(video[0x3FFF], 0x5A);
}

TEST(ShowScreen, ValuesOutsideZeroToThreeChangeNothing) {
  testing::TestHost host;
  bool same = false;
  pc::run(host, {}, [&] {
    load_pictures();
    show_picture(KeyboardBuffer);
    std::vector<std::uint8_t> before(pc::cga_memory(), pc::cga_memory() + pc::CGA_MEMORY_BYTES);
    for (const std::int16_t which : {-1, 4, 100, -32768}) show_screen(which);
    same = std::memcmp(before.data(), pc::cga_memory(), before.size()) == 0;
  });
  EXPECT_TRUE(same);
}

TEST(LoadPictures, NotEnoughMemoryEndsTheProgramCleanly) {
  testing::TestHost host;
  pc::Config config;
  config.heap_bytes = 4 * PICTURE_BUFFER_BYTES;  // the save-under buffer does not fit
  bool after = false;
  const pc::Outcome outcome = pc::run(host, config, [&] {
    load_pictures();
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(outcome.status, 0);
  ASSERT_FALSE(host.modes.empty());
  EXPECT_EQ(host.modes.back(), 3);
}

TEST(OpeningSequence, TitleStaysUpWhileTheTunePlaysAndAHeldButtonCutsIt) {
  const auto whole = sim::simulate("at 10 snap title\nat 25 snap piano\nat 25 end\n");
  const auto cut =
      sim::simulate("at 1 down\nat 1.5 snap held\nat 2 up\nat 2.3 snap piano\nat 3 end\n");
  const auto is_title = [](const std::string& pgm) {
    // The title's line of text at the bottom right reads in the machine's font.
    const auto p = testing::read_pgm(pgm);
    int differences = 0;
    std::vector<std::uint8_t> keyboard(PICTURE_BUFFER_BYTES);
    decode_rle(KeyboardPicture, keyboard.data(), static_cast<std::int16_t>(PICTURE_LENGTHS[1]));
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 320; ++x) {
        const int v = (keyboard[y * 80 + x / 4] >> (6 - 2 * (x % 4))) & 3;
        differences += p.at(x, y) != v * 85;
      }
    return differences > 1000;
  };
  EXPECT_TRUE(is_title(whole.snaps.at("title")));
  EXPECT_FALSE(is_title(whole.snaps.at("piano")));
  EXPECT_TRUE(is_title(cut.snaps.at("held")));  // the stop waits for the release
  EXPECT_FALSE(is_title(cut.snaps.at("piano")));
  // The start-up tune is silent after the cut.
  EXPECT_TRUE(testing::trace_between(cut.trace, 2.3, 3, "speaker on").empty());
}

}  // namespace
}  // namespace cgapiano
