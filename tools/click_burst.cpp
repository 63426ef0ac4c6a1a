// Clicks the left button at a point of the X screen RATE times a second for SECONDS, each press
// held half a period, on a fixed schedule (a late click is caught up, not dropped), through the
// X server's test extension; prints how many clicks it made and at what rate.
//
//     click_burst X Y RATE SECONDS
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleep_until(std::int64_t ns) {
  const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: click_burst X Y RATE SECONDS\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "click_burst: no X display with the test extension\n");
    return 1;
  }
  const double rate = std::atof(argv[3]), seconds = std::atof(argv[4]);
  if (rate <= 0 || seconds <= 0) return 2;
  const auto period = static_cast<std::int64_t>(1e9 / rate);
  const auto count = static_cast<long>(rate * seconds);
  XTestFakeMotionEvent(d, -1, std::atoi(argv[1]), std::atoi(argv[2]), CurrentTime);
  XSync(d, False);
  const std::int64_t start = now_ns();
  for (long k = 0; k < count; ++k) {
    const std::int64_t at = start + k * period;
    sleep_until(at);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    sleep_until(at + period / 2);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    // The server takes them as fast as they come; a round trip now and then keeps it so.
    if (k % 100 == 99)
      XSync(d, False);
    else
      XFlush(d);
  }
  XSync(d, False);
  const double took = static_cast<double>(now_ns() - start) / 1e9;
  std::printf("clicks %ld in %.3f s: %.0f a second\n", count, took, count / took);
  XCloseDisplay(d);
  return 0;
}
