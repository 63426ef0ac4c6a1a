// Tying the machine's clock to an audio device's: devices that keep time, run slow or run fast,
// each calling back with its own jitter, for a minute of buffers.
#include "audio/latency_keeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace cgapiano::audio {
namespace {

constexpr unsigned RATE = 48000;
constexpr int FRAMES = 240;
constexpr std::int64_t LATENCY = 2 * FRAMES + 96;

struct Device {
  const char* name;
  double speed;      // samples it takes a second, over the nominal rate
  double jitter_ms;  // how late, at most, each callback runs
};

struct Outcome {
  double worst_error = 0;   // samples, after the first two seconds
  double offset_moved = 0;  // samples, after the first buffer
  double drift = 0;
};

// The device asks for buffer k when its clock says k buffers are done; the host's clock is the
// machine's. The error is how far a change made now lands from the wanted latency.
Outcome run(const Device& d, double seconds) {
  LatencyKeeper keeper(RATE, LATENCY);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> late(0.0, d.jitter_ms / 1000.0);
  Outcome r;
  double first_offset = 0;
  const int buffers = static_cast<int>(seconds * RATE / FRAMES);
  for (int k = 0; k < buffers; ++k) {
    const std::uint64_t position = static_cast<std::uint64_t>(k) * FRAMES;
    const double wall = static_cast<double>(position) / (RATE * d.speed) + late(random);
    const auto now = static_cast<std::int64_t>(std::llround(wall * RATE));
    const double offset = keeper.update(now, position, FRAMES);
    if (k == 0) first_offset = offset;
    r.offset_moved = std::max(r.offset_moved, std::abs(offset - first_offset));
    if (wall > 2.0) {
      const double error = static_cast<double>(now) + offset - position - LATENCY;
      r.worst_error = std::max(r.worst_error, std::abs(error));
    }
  }
  r.drift = keeper.drift();
  return r;
}

TEST(LatencyKeeper, ADeviceThatKeepsTimeIsLeftAloneSoNotesStayExact) {
  for (const Device& d : {Device{"steady", 1.0, 0.0}, Device{"jittery", 1.0, 0.6}}) {
    const Outcome r = run(d, 60);
    EXPECT_EQ(r.offset_moved, 0.0) << d.name;
    EXPECT_LE(r.worst_error, 0.6e-3 * RATE) << d.name;
  }
}

// SDL's file-writing driver runs a few per cent slow, more on a busy machine; a sound card's
// crystal may be off by a little either way. None may let the latency wander off.
TEST(LatencyKeeper, ADeviceOffTheHostsClockIsFollowedWithinTwoMilliseconds) {
  const Device devices[] = {
      {"0.01 % fast", 1.0001, 0.3},     {"0.5 % slow", 0.995, 0.3},
      {"disk, 2.5 % slow", 0.975, 1.0}, {"disk, 5.2 % slow", 0.948, 1.0},
      {"disk, 8 % slow", 0.92, 2.0},    {"3 % fast", 1.03, 0.3},
  };
  for (const Device& d : devices) {
    const Outcome r = run(d, 60);
    EXPECT_LE(r.worst_error, 2e-3 * RATE) << d.name;
    // What it learnt is the device's own clock against the host's: a host's second is 1 / speed
    // of the device's.
    EXPECT_NEAR(r.drift, 1.0 / d.speed - 1.0, 0.001) << d.name;
  }
}

TEST(LatencyKeeper, ANewTieStartsFromTheWantedLatencyAndKeepsWhatWasLearnt) {
  LatencyKeeper keeper(RATE, LATENCY);
  EXPECT_FALSE(keeper.mapped());
  // A device 5 % slow for ten seconds.
  for (int k = 0; k < 2000; ++k) {
    const std::uint64_t position = static_cast<std::uint64_t>(k) * FRAMES;
    keeper.update(std::llround(position / 0.95), position, FRAMES);
  }
  const double learnt = keeper.drift();
  EXPECT_NEAR(learnt, 1.0 / 0.95 - 1.0, 0.001);
  keeper.reset();
  EXPECT_FALSE(keeper.mapped());
  const std::uint64_t position = 2000 * FRAMES;
  const double offset = keeper.update(123456, position, FRAMES);
  EXPECT_TRUE(keeper.mapped());
  EXPECT_DOUBLE_EQ(123456 + offset, static_cast<double>(position + LATENCY));
  EXPECT_DOUBLE_EQ(keeper.drift(), learnt);
}

}  // namespace
}  // namespace cgapiano::audio
