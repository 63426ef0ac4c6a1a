// Feeds a player such as `pacat`: every PERIOD_MS a burst of 1 kHz for BURST_MS, the first after
// START_MS, each written whole and nothing between, so that each starts the player's stream
// afresh as a note starts the piano's. Each burst's wall time (ns, the moment
// its first sample went down the pipe) is written to TIMES, one a line, so that the recording at
// the server's output shows what the server's own path costs.
//
//     tone_feed START_MS PERIOD_MS BURST_MS COUNT TIMES | pacat ...
//
// Stops after the last burst and a second of silence, or when the pipe closes.
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = 96;  // 2 ms
constexpr std::int64_t BLOCK_NS = 2'000'000;

std::int64_t wall_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool write_all(const std::int16_t* s, std::size_t n) {
  const char* p = reinterpret_cast<const char*>(s);
  std::size_t left = n * sizeof(std::int16_t);
  while (left > 0) {
    const ssize_t w = write(1, p, left);
    if (w <= 0) return false;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: tone_feed START_MS PERIOD_MS BURST_MS COUNT TIMES\n");
    return 2;
  }
  const std::int64_t start = std::stoll(argv[1]) * 1'000'000;
  const std::int64_t period = std::stoll(argv[2]) * 1'000'000;
  const std::int64_t burst = std::stoll(argv[3]) * RATE / 1000;
  const int count = std::stoi(argv[4]);
  FILE* times = std::fopen(argv[5], "w");
  if (!times || period <= 0 || burst <= 0 || count < 0) return 2;

  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  const std::int64_t end = start + (count - 1) * period + 1'000'000'000;
  std::int64_t sent = 0;  // blocks
  std::int64_t tone_left = 0, phase = 0;
  int bursts = 0;
  std::vector<std::int16_t> block(BLOCK);
  for (std::int64_t at = 0; at < end; at += BLOCK_NS, ++sent) {
    const bool begins = bursts < count && at >= start + bursts * period;
    if (begins) {
      tone_left = burst;
      phase = 0;
      ++bursts;
    }
    for (int i = 0; i < BLOCK; ++i, --tone_left, ++phase)
      block[i] = tone_left > 0 ? static_cast<std::int16_t>(
                                     8000 * std::sin(2 * std::numbers::pi * 1000 * phase / RATE))
                               : 0;
    if (begins) std::fprintf(times, "%lld\n", static_cast<long long>(wall_ns()));
    if (tone_left + BLOCK > 0 && !write_all(block.data(), block.size())) break;
    next.tv_nsec += BLOCK_NS;
    if (next.tv_nsec >= 1'000'000'000) next.tv_nsec -= 1'000'000'000, ++next.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  std::fclose(times);
  return 0;
}
