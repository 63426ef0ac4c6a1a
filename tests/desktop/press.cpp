// Presses the left button at a point of the screen COUNT times, each held HOLD_MS, one every
// PERIOD_MS, through the X server's test extension, and writes each press's wall time (ns) to
// TIMES: taken as the server confirms it, so it is the moment a client could first see it.
//
//     press X Y HOLD_MS PERIOD_MS COUNT TIMES
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::int64_t wall_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleep_ms(long ms) {
  const timespec t{ms / 1000, (ms % 1000) * 1'000'000};
  nanosleep(&t, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: press X Y HOLD_MS PERIOD_MS COUNT TIMES\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "press: no X display with the test extension\n");
    return 1;
  }
  FILE* times = std::fopen(argv[6], "w");
  if (!times) return 1;
  const long hold = std::stol(argv[3]), period = std::stol(argv[4]);
  const int count = std::stoi(argv[5]);
  XTestFakeMotionEvent(d, -1, std::stoi(argv[1]), std::stoi(argv[2]), CurrentTime);
  XSync(d, False);
  sleep_ms(100);
  for (int k = 0; k < count; ++k) {
    const std::int64_t before = wall_ns();
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    std::fprintf(times, "%lld\n", static_cast<long long>((before + wall_ns()) / 2));
    sleep_ms(hold);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    sleep_ms(period - hold);
  }
  std::fclose(times);
  XCloseDisplay(d);
  return 0;
}
