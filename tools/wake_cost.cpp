// What a thread that does nothing but wake RATE times a second costs this machine over SECONDS,
// as a percent of one core and per wake-up: the least an audio client woken once a cycle can
// cost, whatever it does in the cycle. On a virtual machine each wake-up is a trip through the
// hypervisor, and that alone can be more than the work.
//
//     wake_cost RATE SECONDS
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wake_cost RATE SECONDS\n");
    return 2;
  }
  const long rate = std::atol(argv[1]);
  const long seconds = std::atol(argv[2]);
  if (rate < 1 || rate > 100000 || seconds < 1 || seconds > 3600) {
    std::fprintf(stderr, "wake_cost: RATE 1..100000, SECONDS 1..3600\n");
    return 2;
  }
  const int fd = timerfd_create(CLOCK_MONOTONIC, 0);
  if (fd < 0) {
    std::perror("wake_cost: timerfd_create");
    return 1;
  }
  const long period = 1'000'000'000L / rate;
  const itimerspec every{{period / 1'000'000'000L, period % 1'000'000'000L},
                         {period / 1'000'000'000L, period % 1'000'000'000L}};
  if (timerfd_settime(fd, 0, &every, nullptr) < 0) {
    std::perror("wake_cost: timerfd_settime");
    return 1;
  }
  const std::uint64_t wanted = static_cast<std::uint64_t>(rate * seconds);
  std::uint64_t ticks = 0;
  long wakes = 0;
  while (ticks < wanted) {
    std::uint64_t n = 0;
    if (read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
      ticks += n;
      ++wakes;
    }
  }
  rusage used{};
  if (getrusage(RUSAGE_SELF, &used) < 0) {
    std::perror("wake_cost: getrusage");
    return 1;
  }
  const double cpu = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                     static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  std::printf("%.2f %% of a core, %.1f us a wake-up (%ld wake-ups)\n",
              cpu / static_cast<double>(seconds) * 100, cpu / static_cast<double>(wakes) * 1e6,
              wakes);
  return 0;
}
