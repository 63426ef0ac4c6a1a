// The pointer's shape as the mouse driver takes it.
#include "gfx/pointer.h"

#include <gtest/gtest.h>

#include "pc/host.h"
#include "pc/mouse.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

TEST(PointerMasks, BuildPacksTheShapeIntoTheDriversWords) {
  const std::uint16_t screen[16] = {0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC0C0, 0xC0C0, 0xC0C0,
                                    0xC0C0, 0xC000, 0x0000, 0x0000, 0x0000, 0x0000, 0x00FF, 0xFFFF};
  const std::uint16_t cursor[16] = {0x1555, 0x1001, 0x1151, 0x1001, 0x1151, 0x1111, 0x1111, 0x1111,
                                    0x1111, 0x1151, 0x5141, 0x4141, 0x4141, 0x4155, 0x5500, 0x0000};
  build_pointer_shape();
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(PointerMasks[r], screen[r]) << "screen row " << r;
    EXPECT_EQ(PointerMasks[16 + r], cursor[r]) << "cursor row " << r;
  }
  build_pointer_shape();  // a second build ORs the same bits in again
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(PointerMasks[r], screen[r]);
    EXPECT_EQ(PointerMasks[16 + r], cursor[r]);
  }
}

TEST(PointerShape, ScreenTableOnlyKeepsOrClearsAndCursorOnlyAddsShadeOne) {
  for (int r = 0; r < POINTER_ROWS; ++r) {
    for (int j = 0; j < POINTER_COLUMNS; ++j) {
      const int s = PointerScreenTable[r][j], c = PointerCursorTable[r][j];
      EXPECT_TRUE(s == 0 || s == 3);
      EXPECT_TRUE(c == 0 || c == 1);
      EXPECT_FALSE(s == 3 && c == 1) << "a see-through pixel is never tinted";
    }
  }
}

TEST(PointerPosition, HalvingDropsTheRemainderAndShowingKeepsTheColumn) {
  struct Case {
    int units, column;
  };
  for (const Case c :
       {Case{636, 318}, Case{637, 318}, Case{638, 319}, Case{639, 319}, Case{1, 0}}) {
    testing::TestHost host;
    std::vector<int> columns;
    int units_after = -1;
    pc::run(host, {}, [&] {
      pc::MouseRegs reset;
      pc::int33(reset);
      pc::input_mouse_position(c.units, 100);
      const MousePoll first = poll_mouse();
      columns.push_back(first.x);
      SavedPointer = {first.x, first.y};
      pointer_hide();
      pointer_show_at_saved();
      columns.push_back(poll_mouse().x);
      units_after = pc::pointer_state().x_units;
    });
    EXPECT_EQ(columns, (std::vector<int>{c.column, c.column})) << c.units;
    EXPECT_EQ(units_after, 2 * c.column) << c.units;
  }
}

}  // namespace
}  // namespace cgapiano
