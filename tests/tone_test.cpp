// The tone primitive: divisor and wait arithmetic, and what reaches the speaker.
#include "sound/tone.h"

#include <gtest/gtest.h>

#include "data/tunes.h"
#include "pc/ports.h"
#include "pc/timer.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

TEST(Tone, DivisorIsTheLowSixteenBitsOfTheQuotient) {
  const std::pair<std::int16_t, std::uint16_t> cases[] = {
      {440, 3025},          {131, 10160}, {21, 63380}, {20, 1014},  // 66550 keeps its low 16 bits
      {REST_FREQUENCY, 40}, {1, 20280},                             // 1331000 mod 65536
      {-25536, 65484},                                              // 40000 read as signed
  };
  for (const auto& [f, d] : cases) EXPECT_EQ(tone_divisor(f), d) << f;
}

TEST(Tone, WaitIsTicksTimes1000Over182Hundredths) {
  const std::pair<std::int16_t, std::int32_t> cases[] = {
      {0, 0}, {1, 5}, {2, 10}, {18, 98}, {100, 549}, {255, 1401}, {32767, 180038}};
  for (const auto& [ticks, h] : cases) EXPECT_EQ(tone_wait_hundredths(ticks), h) << ticks;
}

struct Played {
  std::vector<testing::SpeakerChange> log;
  std::uint8_t port61_after = 0;
  pc::Nanos started = 0, ended = 0;
};

Played play(std::int16_t frequency, std::int16_t ticks, std::uint32_t start_hundredths = 0) {
  testing::TestHost host;
  Played p;
  pc::Config config;
  config.start_hundredths = start_hundredths;
  pc::run(host, config, [&] {
    pc::outp(0x61, 0x30);
    p.started = host.clock;
    play_tone(frequency, ticks);
    p.ended = host.clock;
    p.port61_after = pc::inp(0x61);
  });
  p.log = host.speaker_log;
  return p;
}

constexpr double TICK_SECONDS = pc::TICK_SECONDS;

TEST(Tone, NoneOrNegativeTicksSwitchOnAndOffAtOnce) {
  for (const std::int16_t ticks : {0, -1, -32768}) {
    const Played p = play(440, ticks);
    ASSERT_EQ(p.log.size(), 2u);
    EXPECT_EQ(p.log[0].divisor, 3025u);
    EXPECT_EQ(p.log[1].divisor, 0u);
    EXPECT_LT(p.ended - p.started, 100000u);  // no wait on the clock
    EXPECT_EQ(p.port61_after, 0x30);
  }
}

TEST(Tone, LengthFollowsTheDosClock) {
  // The wait ends on the first tick at which the hundredths have grown by the target.
  struct Case {
    std::int16_t ticks;
    int min_ticks, max_ticks;
  };
  for (const Case c : {Case{1, 1, 2}, Case{2, 2, 3}, Case{100, 100, 101}, Case{255, 255, 256}}) {
    const Played p = play(440, c.ticks);
    ASSERT_EQ(p.log.size(), 2u);
    const double seconds = static_cast<double>(p.log[1].at - p.log[0].at) / 1e9;
    EXPECT_GE(seconds, (c.min_ticks - 1) * TICK_SECONDS) << c.ticks;
    EXPECT_LE(seconds, c.max_ticks * TICK_SECONDS) << c.ticks;
    EXPECT_EQ(p.port61_after, 0x30);
  }
}

TEST(Tone, WaitAcrossTheTurnOfASecondKeepsCounting) {
  // 59.95 s past the minute: the hundredths wrap from the 90s to the 0s during the note.
  const Played early = play(440, 18, 0);
  const Played wrapped = play(440, 18, 5995);
  const auto length = [](const Played& p) { return p.log[1].at - p.log[0].at; };
  EXPECT_NEAR(static_cast<double>(length(wrapped)), static_cast<double>(length(early)),
              TICK_SECONDS * 1e9 * 1.01);
  EXPECT_GT(static_cast<double>(length(wrapped)) / 1e9, 17 * TICK_SECONDS);
}

TEST(Tone, FrequencyZeroIsSilentForItsDuration) {
  const Played p = play(0, 10);
  EXPECT_TRUE(p.log.empty());
  EXPECT_GT(static_cast<double>(p.ended - p.started) / 1e9, 9 * TICK_SECONDS);
  EXPECT_EQ(p.port61_after, 0x30);
}

}  // namespace
}  // namespace cgapiano
