// The stand-in PC's services, one by one.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "pc/bios.h"
#include "pc/cga.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/mouse.h"
#include "pc/ports.h"
#include "pc/timer.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

using testing::run_on_machine;
using testing::TestHost;

pc::MouseRegs mouse(std::uint16_t function, std::uint16_t cx = 0, std::uint16_t dx = 0) {
  pc::MouseRegs r;
  r.ax = function;
  r.cx = cx;
  r.dx = dx;
  pc::int33(r);
  return r;
}

TEST(MouseDriver, HideCounterNeedsAShowForEveryHide) {
  TestHost host;
  std::vector<bool> seen;
  run_on_machine(host, [&] {
    mouse(0);
    seen.push_back(pc::pointer_state().shown);  // a reset leaves it hidden
    mouse(1);
    seen.push_back(pc::pointer_state().shown);
    mouse(1);  // a show beyond visible does nothing ...
    mouse(2);  // ... so one hide hides it again
    seen.push_back(pc::pointer_state().shown);
    mouse(2);
    mouse(1);  // two hides need two shows
    seen.push_back(pc::pointer_state().shown);
    mouse(1);
    seen.push_back(pc::pointer_state().shown);
  });
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false, false, true}));
}

TEST(MouseDriver, RatioScalesMickeysAndKeepsTheRemainder) {
  TestHost host;
  std::vector<int> xs, ys;
  run_on_machine(host, [&] {
    mouse(0);
    mouse(4, 100, 50);
    pc::input_mickeys(1, 1);  // reset ratio 8 x, 16 y: one unit across, half a row down
    auto r = mouse(3);
    xs.push_back(r.cx);
    ys.push_back(r.dx);
    pc::input_mickeys(0, 1);  // the half row left over completes a row
    r = mouse(3);
    ys.push_back(r.dx);
    mouse(15, 4, 8);  // twice the speed
    mouse(4, 100, 50);
    pc::input_mickeys(3, -5);
    r = mouse(3);
    xs.push_back(r.cx);
    ys.push_back(r.dx);
  });
  EXPECT_EQ(xs, (std::vector<int>{101, 106}));
  EXPECT_EQ(ys, (std::vector<int>{50, 51, 45}));
}

TEST(MouseDriver, PositionIsClampedToTheScreen) {
  TestHost host;
  std::vector<std::pair<int, int>> seen;
  run_on_machine(host, [&] {
    mouse(0);
    for (const auto& [x, y] : {std::pair{-10, -10}, {700, 250}, {639, 199}, {0, 0}}) {
      pc::input_mouse_position(x, y);
      const auto r = mouse(3);
      seen.emplace_back(r.cx, r.dx);
    }
    mouse(4, static_cast<std::uint16_t>(-4), 300);
    const auto r = mouse(3);
    seen.emplace_back(r.cx, r.dx);
    pc::input_mickeys(-100000, 100000);
    const auto s = mouse(3);
    seen.emplace_back(s.cx, s.dx);
  });
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {0, 0}, {639, 199}, {639, 199}, {0, 0}, {0, 199}, {0, 199}}));
}

TEST(MouseDriver, ButtonsAreStateNotEvents) {
  TestHost host;
  std::vector<int> seen;
  run_on_machine(host, [&] {
    mouse(0);
    pc::input_button(pc::BUTTON_RIGHT, true);
    seen.push_back(mouse(3).bx);
    pc::input_button(pc::BUTTON_MIDDLE, true);
    seen.push_back(mouse(3).bx);
    pc::input_button(pc::BUTTON_RIGHT, false);
    seen.push_back(mouse(3).bx);
    pc::input_button(pc::BUTTON_LEFT, true);  // pressed and released between two polls
    pc::input_button(pc::BUTTON_LEFT, false);
    seen.push_back(mouse(3).bx);
    pc::input_release_all_buttons();
    seen.push_back(mouse(3).bx);
  });
  EXPECT_EQ(seen, (std::vector<int>{2, 6, 4, 4, 0}));
}

TEST(MouseDriver, NoDriverAnswersNothing) {
  for (const auto kind : {pc::MouseKind::None, pc::MouseKind::Iret}) {
    TestHost host;
    pc::MouseRegs r;
    pc::Config config;
    config.mouse = kind;
    run_on_machine(
        host, [&] { pc::int33(r); }, config);
    EXPECT_EQ(r.ax, 0);  // the reset's registers come back untouched
  }
}

TEST(Keyboard, TypeAheadHoldsFifteenKeys) {
  TestHost host;
  std::string read;
  int accepted = 0;
  run_on_machine(host, [&] {
    for (char c = 'a'; c <= 'q'; ++c) accepted += pc::input_key(static_cast<std::uint8_t>(c), 0);
    while (pc::dos_key_waiting()) read += static_cast<char>(pc::dos_read_key());
  });
  EXPECT_EQ(accepted, 15);
  EXPECT_EQ(read, "abcdefghijklmno");
}

TEST(Keyboard, ExtendedKeyReadsAsZeroThenScanCode) {
  TestHost host;
  std::vector<int> read;
  std::vector<bool> waiting;
  run_on_machine(host, [&] {
    pc::input_key(0, 0x48);
    pc::input_key('x', 0x2D);
    for (int i = 0; i < 3; ++i) {
      waiting.push_back(pc::dos_key_waiting());
      read.push_back(pc::dos_read_key());
    }
    waiting.push_back(pc::dos_key_waiting());
  });
  EXPECT_EQ(read, (std::vector<int>{0, 0x48, 'x'}));
  EXPECT_EQ(waiting, (std::vector<bool>{true, true, true, false}));
}

TEST(Keyboard, CtrlCEndsTheProgramAtOnce) {
  TestHost host;
  bool after = false;
  const pc::Outcome outcome = run_on_machine(host, [&] {
    pc::input_key(0x03, 0x2E);
    pc::dos_key_waiting();
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(outcome.stopped);
}

TEST(Clock, HundredthsStepByFiveOrSixOnceATick) {
  TestHost host;
  std::vector<int> steps;
  std::vector<pc::Nanos> change_times;
  run_on_machine(host, [&] {
    int previous = pc::dos_get_time().hundredths;
    while (steps.size() < 2000) {
      const int h = pc::dos_get_time().hundredths;
      if (h != previous) {
        steps.push_back((h - previous + 100) % 100);
        change_times.push_back(host.clock);
        previous = h;
      }
    }
  });
  std::set<int> kinds(steps.begin(), steps.end());
  EXPECT_EQ(kinds, (std::set<int>{5, 6}));
  // One change per tick of 65536 / 1193182 s, never two within a tick.
  for (std::size_t i = 1; i < change_times.size(); ++i) {
    const double gap = static_cast<double>(change_times[i] - change_times[i - 1]) / 1e9;
    EXPECT_NEAR(gap, pc::TICK_SECONDS, 2e-6);
  }
}

TEST(Clock, StartsAtTheGivenTimeOfDayAndTurnsOverAtMidnight) {
  for (const std::uint32_t start : {0u, 5999u, 4523712u, 8639990u}) {
    TestHost host;
    pc::Config config;
    config.start_hundredths = start;
    pc::DosTime first, later;
    run_on_machine(
        host,
        [&] {
          first = pc::dos_get_time();
          host.clock += 2000000000ull;  // two seconds on
          later = pc::dos_get_time();
        },
        config);
    const std::uint32_t got =
        ((first.hours * 60u + first.minutes) * 60u + first.seconds) * 100u + first.hundredths;
    EXPECT_GE(got, start);
    EXPECT_LE(got, start + 5);
    const std::uint32_t then =
        ((later.hours * 60u + later.minutes) * 60u + later.seconds) * 100u + later.hundredths;
    EXPECT_NEAR(static_cast<double>((then + 8640000 - got) % 8640000), 200.0, 6.0);
  }
}

TEST(Ports, SpeakerSoundsWhileGateAndDataAreBothOn) {
  TestHost host;
  std::vector<std::uint8_t> read61;
  run_on_machine(host, [&] {
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, 0x28);
    pc::outp(0x42, 0x00);  // divisor 40, speaker still off
    pc::outp(0x61, 0x31);  // gate alone: silent
    pc::outp(0x61, 0x33);  // sounds
    read61.push_back(pc::inp(0x61));
    pc::outp(0x61, 0x33);  // no change
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, 0x00);
    pc::outp(0x42, 0x00);  // 0 counts as 65536, heard while sounding
    pc::outp(0x61, 0x32);  // data alone: silent
    read61.push_back(pc::inp(0x61));
  });
  ASSERT_EQ(host.speaker_log.size(), 3u);
  EXPECT_EQ(host.speaker_log[0].divisor, 40u);
  EXPECT_EQ(host.speaker_log[1].divisor, 65536u);
  EXPECT_EQ(host.speaker_log[2].divisor, 0u);
  EXPECT_LT(host.speaker_log[0].at, host.speaker_log[1].at);
  EXPECT_EQ(read61, (std::vector<std::uint8_t>{0x33, 0x32}));
}

TEST(Ports, EndOfProgramSilencesTheSpeaker) {
  TestHost host;
  run_on_machine(host, [&] {
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, 0x10);
    pc::outp(0x42, 0x10);
    pc::outp(0x61, 0x03);
    pc::dos_exit(0);
  });
  ASSERT_EQ(host.speaker_log.size(), 2u);
  EXPECT_EQ(host.speaker_log.back().divisor, 0u);
}

TEST(Video, ModeSetClearsMemoryAndTellsTheHost) {
  TestHost host;
  int mode_after = -1;
  std::uint8_t first = 0xFF, odd = 0xFF;
  run_on_machine(host, [&] {
    pc::bios_set_video_mode(5);
    pc::cga_memory()[0] = 0xAA;
    pc::cga_memory()[0x2000] = 0x55;
    pc::bios_set_video_mode(6);
    first = pc::cga_memory()[0];
    odd = pc::cga_memory()[0x2000];
    pc::bios_set_video_mode(4);  // not on this adapter: ignored
    mode_after = pc::bios_get_video_mode();
  });
  EXPECT_EQ(host.modes, (std::vector<int>{5, 6}));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(mode_after, 6);
}

TEST(Video, ConsoleGoesToTheHostInTextModeAndOntoTheScreenInGraphics) {
  TestHost host;
  int lit = 0;
  run_on_machine(host, [&] {
    pc::dos_write_stdout("hello\n");
    pc::bios_set_video_mode(5);
    pc::bios_set_cursor(2, 3);
    pc::dos_write_stdout("A");
    for (int y = 16; y < 24; ++y)
      for (int x = 24; x < 32; ++x) lit += pc::cga_pixel(x, y) == 3;
  });
  EXPECT_EQ(host.console_text, "hello\n");
  EXPECT_GT(lit, 5);
}

// The frame a host shows is video memory read through the BIOS's own pixel rule, row by row
// from both banks, every bit in its place, in either graphics mode.
TEST(Video, FrameIsEveryPixelOfVideoMemoryInBothGraphicsModes) {
  for (const std::uint8_t mode : {5, 6}) {
    SCOPED_TRACE(int{mode});
    TestHost host;
    pc::Frame frame;
    std::vector<int> pixels;
    run_on_machine(host, [&] {
      pc::bios_set_video_mode(mode);
      std::uint8_t* memory = pc::cga_memory();
      std::uint32_t seed = 12345;
      for (std::size_t i = 0; i < 0x4000; ++i) {
        seed = seed * 1103515245 + 12345;
        memory[i] = static_cast<std::uint8_t>(seed >> 16);
      }
      pc::compose_frame(frame);
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < frame.width; ++x) pixels.push_back(pc::cga_pixel(x, y));
    });
    ASSERT_EQ(frame.width, mode == 5 ? 320 : 640);
    const std::uint8_t grey4[4] = {0, 85, 170, 255};
    for (int i = 0; i < 200 * frame.width; ++i) {
      const int v = pixels[static_cast<std::size_t>(i)];
      ASSERT_EQ(frame.grey[static_cast<std::size_t>(i)], mode == 5 ? grey4[v]
                                                         : v       ? 255
                                                                   : 0)
          << "pixel " << i % frame.width << "," << i / frame.width;
    }
  }
}

TEST(Video, FrameShowsThePointerByAndXorRule) {
  TestHost host;
  pc::Frame frame;
  run_on_machine(host, [&] {
    pc::bios_set_video_mode(5);
    mouse(0);
    std::uint16_t masks[32];
    for (int r = 0; r < 16; ++r) {
      masks[r] = r == 0 ? 0x3FFF : 0xFFFF;       // row 0: column 0 cleared, the rest kept
      masks[16 + r] = r == 0 ? 0x4001 : 0x0000;  // then shade 1 in column 0, XOR 1 in column 7
    }
    pc::MouseRegs shape;
    shape.ax = 9;
    shape.es_dx = masks;
    pc::int33(shape);
    pc::cga_memory()[40 / 2 * 80 + 2] = 0xFF;  // pixels 8..15 of row 40 set to 3
    pc::cga_memory()[40 / 2 * 80 + 3] = 0xFF;
    mouse(4, 2 * 5, 40);
    mouse(1);
    pc::compose_frame(frame);
  });
  ASSERT_EQ(frame.width, 320);
  EXPECT_EQ(frame.grey[40 * 320 + 5], 85);    // 0 AND 0 XOR 1
  EXPECT_EQ(frame.grey[40 * 320 + 12], 170);  // 3 AND 3 XOR 1
  EXPECT_EQ(frame.grey[40 * 320 + 8], 255);   // kept
  EXPECT_EQ(frame.grey[41 * 320 + 5], 0);     // transparent
}

}  // namespace
}  // namespace cgapiano
