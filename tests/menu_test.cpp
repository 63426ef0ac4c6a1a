// The tune menu on the simulated host: pages, highlight, playing, leaving.
#include <gtest/gtest.h>

#include "data/keys.h"
#include "data/pictures.h"
#include "data/tunes.h"
#include "host/sim/sim.h"
#include "screens/picture_store.h"
#include "screens/tune_menu.h"
#include "sound/key_mapping.h"
#include "tests/screen_reader.h"
#include "tests/temp_dir.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

using sim::simulate;
using testing::menu_cell_text;
using testing::read_pgm;
using testing::SKIP_TITLE;
using testing::TempDir;
using testing::trace_between;

// Opens the menu at 1 s with a click in TunesArea, released at 1.1 s.
const std::string OPEN_MENU = std::string(SKIP_TITLE) + "at 1 move 80 170\nat 1 down\nat 1.1 up\n";

std::vector<std::string> page(const std::string& pgm) {
  const auto p = read_pgm(pgm);
  std::vector<std::string> names;
  for (int i = 0; i < MENU_CELLS; ++i) names.push_back(menu_cell_text(p, i));
  return names;
}

TEST(Menu, FirstOpeningsPageThroughTheListCircularly) {
  // The pointer rests on More (the TunesArea click's place); each click turns a page.
  const auto r = simulate(OPEN_MENU +
                          "at 1.5 snap p1\nat 2 down\nat 2.1 up\nat 2.5 snap p2\n"
                          "at 3 move 300 150\nat 3 down\nat 3.1 up\n"  // Less
                          "at 4 move 80 170\nat 4 down\nat 4.1 up\nat 4.5 snap p3\nat 5 end\n");
  const std::vector<std::string> first = {"DANUBE", "TAVINO", "FERILA", "MEXICO", "QUELIS",
                                          "STARS",  "LUP",    "BUG",    "WEASEL", "DANUBE",
                                          "TAVINO", "FERILA", "MEXICO", "QUELIS", "STARS",
                                          "LUP",    "BUG",    "WEASEL", "DANUBE", "TAVINO"};
  EXPECT_EQ(page(r.snaps.at("p1")), first);
  EXPECT_EQ(page(r.snaps.at("p2"))[0], "FERILA");  // index 2
  EXPECT_EQ(page(r.snaps.at("p3"))[0], "QUELIS");  // a new opening goes on from there: index 4
}

TEST(Menu, HighlightFollowsThePointerFromCellToCell) {
  const auto r =
      simulate(OPEN_MENU +
               "at 1.5 move 120 41\nat 1.6 snap five\nat 1.7 move 200 41\nat 1.8 snap six\n"
               "at 1.9 move 120 150\nat 2 snap button\nat 2.1 end\n");
  const auto five = read_pgm(r.snaps.at("five")), six = read_pgm(r.snaps.at("six")),
             button = read_pgm(r.snaps.at("button"));
  // An inverted cell is white with its name in black.
  const auto white_ground = [](const testing::Picture& p, int cell) {
    const int x = 80 * (cell % 4) + 3, y = 24 * (cell / 4) + 2;
    return p.at(x, y) == 255;
  };
  EXPECT_TRUE(white_ground(five, 5));
  EXPECT_EQ(menu_cell_text(five, 5, 0), "STARS");
  EXPECT_FALSE(white_ground(six, 5));
  EXPECT_EQ(menu_cell_text(six, 5), "STARS");
  EXPECT_TRUE(white_ground(six, 6));
  for (int cell = 0; cell < MENU_CELLS; ++cell) EXPECT_FALSE(white_ground(button, cell)) << cell;
}

// The marker place of the last Note of a tune that shows on a key.
std::pair<int, int> last_marker_place(Tune tune) {
  std::pair<int, int> place{-1, -1};
  for (const std::int16_t* n = tune; *n != TUNE_END; n += 2) {
    const int key = frequency_to_key(n[0]);
    if (key == -1) continue;
    place = key_is_white ? std::pair{int{WhiteKeyTable[key].x1}, 119}
                         : std::pair{int{BlackKeyTable[key].x1}, 76};
  }
  return place;
}

TEST(Menu, ANamePlaysItsTuneWithMarkersAndThePointerEndsOnTheLastKey) {
  // Cell 6 holds LUP on the first page.
  const auto r = simulate(OPEN_MENU +
                          "at 1.5 move 200 41\nat 1.6 down\nat 1.7 up\n"
                          "at 2 snap during\nat 30 pointer\nat 30 snap after\nat 31 end\n");
  EXPECT_GT(trace_between(r.trace, 1.6, 30, "speaker on").size(), 40u);
  // During the tune the piano screen shows, with one finger on a key.
  std::vector<std::uint8_t> keyboard(PICTURE_BUFFER_BYTES);
  decode_rle(KeyboardPicture, keyboard.data(), static_cast<std::int16_t>(PICTURE_LENGTHS[1]));
  const auto shade = [&](int x, int y) {
    return (keyboard[y * 80 + x / 4] >> (6 - 2 * (x % 4))) & 3;
  };
  const auto during = read_pgm(r.snaps.at("during")), after = read_pgm(r.snaps.at("after"));
  int changed_during = 0, changed_after = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      changed_during += during.at(x, y) != shade(x, y) * 85;
      changed_after += after.at(x, y) != shade(x, y) * 85;
    }
  EXPECT_GT(changed_during, 20);   // a finger image
  EXPECT_LT(changed_during, 400);  // and nothing else but the hidden pointer's absence
  EXPECT_LT(changed_after, 100);   // only the pointer: every marker was restored
  const auto [x, y] = last_marker_place(BuiltInTunes[6]);
  const auto pointer = trace_between(r.trace, 30, 31, "pointer");
  ASSERT_EQ(pointer.size(), 1u);
  EXPECT_EQ(pointer[0].event, "pointer " + std::to_string(x) + " " + std::to_string(y) + " shown");
}

TEST(Menu, LessReturnsAtOnceAndAHeldButtonThenCountsOnThePiano) {
  // Less at (300, 190): that place is ExitArea on the piano, so the held button quits.
  const auto r = simulate(OPEN_MENU + "at 1.5 move 300 190\nat 1.6 down\nat 3 up\nat 40 end\n");
  const auto modes = trace_between(r.trace, 1.6, 1.7, "mode 6");
  EXPECT_EQ(modes.size(), 1u);
}

TEST(Menu, AFileTunePlaysByItsAlias) {
  TempDir dir;
  const std::string note = {static_cast<char>(0xB8), 0x01, 4};  // 440 Hz for 4 ticks
  TempDir::write("a long tune name.snd", note + note);
  // With ten entries the first page holds the file in cell 9.
  const auto r = simulate(OPEN_MENU +
                          "at 1.5 move 120 64\nat 1.6 snap page\nat 1.7 down\n"
                          "at 1.8 up\nat 3 end\n");
  EXPECT_EQ(menu_cell_text(read_pgm(r.snaps.at("page")), 9, 0), "ALONGT~1");
  const auto tones = trace_between(r.trace, 1.7, 3, "speaker on");
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].event, "speaker on 3025 394.44");
}

}  // namespace
}  // namespace cgapiano
