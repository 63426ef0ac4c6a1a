// Helps way_out_test.sh show that every way out of the desktop program leaves the speaker silent.
//
//     silence_check watch DIR NAME LOG         log "NS BYTES" (wall clock) each time DIR/NAME
//                                              grows, until it is closed or 120 s pass
//     silence_check close WINDOW               ask the window to close, as a window manager's
//                                              close button does (WM_DELETE_WINDOW)
//     silence_check ctrl_c WINDOW              type Ctrl+C into the window
//                                              (both print the wall clock, in ns, at which the
//                                              request left, past the start-up of the display
//                                              connection that no user waits for)
//     silence_check held AUDIO LOG TRIGGER_NS EXIT_NS
//     silence_check esc  AUDIO LOG TRIGGER_NS END_NS EXIT_NS
//     silence_check quit AUDIO LOG CLICK_NS EXIT_NS
//
// The sound is what SDL's disk driver wrote: raw 32-bit floats, mono, 48 kHz, one 240-frame
// buffer per callback, through a stdio buffer (so the file grows in 4 KiB steps). From the log
// the checks learn which sample the device stood at when the way out was taken; they print what
// they measured, one line per failed check, and exit 0 when all hold.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/timer.h"
#include "tests/desktop/raw_audio.h"

namespace {

using raw_audio::last_sound;
using raw_audio::RATE;
constexpr double TICK = cgapiano::pc::TICK_SECONDS;
constexpr std::int64_t BUFFER_FRAMES = 240;
constexpr std::int64_t BUFFER_BYTES = BUFFER_FRAMES * 4;
// Where the program puts a change after the sample being rendered when it happened: two device
// buffers and 2 ms.
constexpr std::int64_t LATENCY = 2 * BUFFER_FRAMES + 96;
// What the trigger may take to reach the program and be acted on: the X
// round trip, or a signal seen at the next service of the loop, plus the host's latency keeping
// (a few samples' dead band and the disk driver running a little slow).
constexpr std::int64_t REACTION = 240;
// The band-limited edge of the stop spills into the next sample.
constexpr std::int64_t EDGE = 2;
// "After the exit point" ends here: the latency, the rest of the buffer being rendered when the
// trigger came (the log places the trigger only within one), and the reaction allowance.
constexpr std::int64_t BOUND = LATENCY + BUFFER_FRAMES + REACTION + EDGE;
// The program may end before the device writes what it would have at the trigger, and an audio
// thread starved on a busy machine falls behind the line through its writes: this far, at most.
constexpr std::int64_t PLACING_SLACK = static_cast<std::int64_t>(RATE / 20);
// The program must be gone this soon after the way out.
constexpr double EXIT_LIMIT_S = 1.0;

int failures = 0;
void check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

std::int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int watch(const std::string& dir, const std::string& name, const std::string& log_path) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
    std::perror("inotify");
    return 2;
  }
  std::FILE* log = std::fopen(log_path.c_str(), "w");
  if (!log) return 2;
  const std::string path = dir + "/" + name;
  const std::int64_t give_up = wall_ns() + 120'000'000'000LL;
  alignas(inotify_event) char events[4096];
  bool closed = false;
  while (!closed && wall_ns() < give_up) {
    const ssize_t n = read(fd, events, sizeof events);
    if (n <= 0) break;
    const std::int64_t now = wall_ns();
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->len == 0 || name != e->name) continue;
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) continue;
      std::fprintf(log, "%lld %lld\n", static_cast<long long>(now),
                   static_cast<long long>(st.st_size));
      if (e->mask & IN_CLOSE_WRITE) closed = true;
    }
  }
  std::fclose(log);
  return 0;
}

Window window_of(const char* id) {
  return static_cast<Window>(std::strtoul(id, nullptr, 0));
}

int sent(Display* d) {
  XFlush(d);
  std::printf("%lld\n", static_cast<long long>(wall_ns()));
  XCloseDisplay(d);
  return 0;
}

int close_window(const char* id) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_of(id);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  return sent(d);
}

// The key events a keyboard would give the focused window: Control down, then C.
int type_ctrl_c(const char* id) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  const Window w = window_of(id);
  const auto key = [&](int type, KeySym sym, unsigned state) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.state = state;
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  };
  key(KeyPress, XK_Control_L, 0);
  key(KeyPress, XK_c, ControlMask);
  return sent(d);
}

struct Growth {
  std::int64_t ns;
  std::int64_t samples;  // rendered by the callback whose write this was
};

// A write of the stdio buffer happens inside the callback that filled it: the one whose 960
// bytes first reach the size written.
std::vector<Growth> read_log(const char* path) {
  std::vector<Growth> g;
  std::ifstream in(path);
  long long ns = 0, bytes = 0;
  while (in >> ns >> bytes)
    if (bytes > 0) g.push_back({ns, (bytes + BUFFER_BYTES - 1) / BUFFER_BYTES * BUFFER_FRAMES});
  return g;
}

// The device's position at wall time `t`: a line through the writes of the second before it.
struct Pace {
  double samples = 0, rate = 0;  // at t, per second
  int points = 0;
};
Pace pace_at(const std::vector<Growth>& g, std::int64_t t) {
  std::vector<std::pair<double, double>> p;
  for (const Growth& e : g)
    if (e.ns <= t && e.ns > t - 1'000'000'000LL)
      p.push_back({(e.ns - t) / 1e9, static_cast<double>(e.samples)});
  Pace r;
  r.points = static_cast<int>(p.size());
  if (p.size() < 5) return r;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : p) sx += x, sy += y, sxx += x * x, sxy += x * y;
  const double n = static_cast<double>(p.size());
  r.rate = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  r.samples = (sy - r.rate * sx) / n;
  return r;
}

// The wall time at which the device reached `sample`, from the writes around it.
double wall_of_sample(const std::vector<Growth>& g, std::int64_t sample) {
  for (std::size_t i = 1; i < g.size(); ++i)
    if (g[i].samples >= sample) {
      const Growth &a = g[i - 1], &b = g[i];
      if (b.samples == a.samples) return static_cast<double>(b.ns);
      return a.ns + static_cast<double>(b.ns - a.ns) * (sample - a.samples) /
                        static_cast<double>(b.samples - a.samples);
    }
  return g.empty() ? 0.0 : static_cast<double>(g.back().ns);
}

double rms(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, s.size());
  if (to <= from) return 0;
  double sum = 0;
  for (std::int64_t i = from; i < to; ++i) sum += s[i] * s[i];
  return std::sqrt(sum / (to - from));
}

// Rising zero crossings a second in [from, to).
double crossing_hz(const std::vector<float>& s, std::int64_t from, std::int64_t to) {
  // The program may have ended before the device wrote up to `to`: count only what is there.
  to = std::min<std::int64_t>(to, s.size());
  int n = 0;
  for (std::int64_t i = std::max<std::int64_t>(from, 1); i < to && i < (std::int64_t)s.size(); ++i)
    if (s[i - 1] <= 0 && s[i] > 0) ++n;
  return to > from ? n * RATE / (to - from) : 0;
}

// The exit point: the sample the device's output had reached when the trigger was sent.
std::int64_t exit_point(const std::vector<Growth>& g, std::int64_t trigger, double* rate) {
  const Pace p = pace_at(g, trigger);
  check(p.points >= 5, "too few writes of the sound file before the trigger to place it");
  *rate = p.rate;
  return static_cast<std::int64_t>(std::llround(p.samples));
}

void report_exit(std::int64_t from_ns, std::int64_t exit_ns, const char* what) {
  const double seconds = (exit_ns - from_ns) / 1e9;
  std::printf("exit %.3f s after %s\n", seconds, what);
  check(seconds <= EXIT_LIMIT_S, "the program took " + std::to_string(seconds) + " s to end");
}

// A way out taken while a held key sounds: the key's note just before it, nothing after the
// bound, and the program gone within the limit.
int held(const std::vector<float>& s, const std::vector<Growth>& g, std::int64_t trigger,
         std::int64_t exit_ns) {
  double rate = 0;
  const std::int64_t x = exit_point(g, trigger, &rate);
  if (failures) return 1;
  const std::int64_t end = static_cast<std::int64_t>(s.size());
  std::printf("exit point: sample %lld of %lld (device at %.0f samples/s)\n",
              static_cast<long long>(x), static_cast<long long>(end), rate);
  check(x > 4800 && x <= end + PLACING_SLACK, "the exit point lies outside the sound file");
  if (failures) return 1;
  // The held A4 for the 100 ms before the way out: a full-level square at 394.44 Hz.
  const double before = rms(s, x - 4800, x);
  const double hz = crossing_hz(s, x - 4800, x);
  std::printf("before it: rms %.3f, %.1f crossings/s\n", before, hz);
  check(before > 0.2, "no held note sounding just before the way out");
  check(std::abs(hz - 394.44) < 25, "the sound before the way out is not the held A4");
  const std::int64_t last = last_sound(s, 0, end);
  const std::int64_t after = last + 1 - x;
  std::printf(
      "sound after the exit point: %lld samples (%.2f ms), bound %lld; file ends %lld "
      "samples after it\n",
      static_cast<long long>(after), after / RATE * 1000, static_cast<long long>(BOUND),
      static_cast<long long>(end - x));
  check(after <= BOUND, "sound goes on " + std::to_string(after) + " samples after the way out");
  report_exit(trigger, exit_ns, "the trigger");
  return failures ? 1 : 0;
}

// Esc during a menu tune: the note sounding then may finish (a note of N ticks lasts up to
// N + 1, and the tune's opening notes are at most 4), nothing follows until the program is ended
// at END_NS (its own way out, checked as for a held key less the note).
int esc(const std::vector<float>& s, const std::vector<Growth>& g, std::int64_t trigger,
        std::int64_t end_ns, std::int64_t exit_ns) {
  double rate = 0;
  const std::int64_t x = exit_point(g, trigger, &rate);
  const std::int64_t x_end = exit_point(g, end_ns, &rate);
  if (failures) return 1;
  const std::int64_t end = static_cast<std::int64_t>(s.size());
  std::printf("Esc at sample %lld, SIGTERM at %lld, file ends at %lld\n", static_cast<long long>(x),
              static_cast<long long>(x_end), static_cast<long long>(end));
  check(x > RATE && x < x_end && x_end <= end + PLACING_SLACK,
        "the Esc and the end are out of order");
  if (failures) return 1;
  const double before = rms(s, x - static_cast<std::int64_t>(RATE / 2), x);
  std::printf("the half second before it: rms %.3f\n", before);
  check(before > 0.05, "no tune playing before the Esc");
  const std::int64_t note_bound = static_cast<std::int64_t>(5 * TICK * RATE) + BOUND;
  const std::int64_t last = last_sound(s, 0, end);
  const std::int64_t after = last + 1 - x;
  std::printf("sound after the Esc: %lld samples (%.1f ms), bound %lld (a 5-tick note on top)\n",
              static_cast<long long>(after), after / RATE * 1000,
              static_cast<long long>(note_bound));
  check(after <= note_bound, "the tune goes on " + std::to_string(after) + " samples after Esc");
  check(x_end - x > 2 * note_bound, "too little time after the Esc to see the tune stay stopped");
  report_exit(end_ns, exit_ns, "SIGTERM");
  return failures ? 1 : 0;
}

// Quit: the farewell tune plays to its end, then the program ends at once and silently.
int quit(const std::vector<float>& s, const std::vector<Growth>& g, std::int64_t click,
         std::int64_t exit_ns) {
  double rate = 0;
  const std::int64_t x = exit_point(g, click, &rate);
  if (failures) return 1;
  const std::int64_t end = static_cast<std::int64_t>(s.size());
  const std::int64_t last = last_sound(s, x, end);
  check(last > x, "nothing sounds after the Quit click");
  if (failures) return 1;
  // Its 250 ticks, each note N or N + 1 of them long, from the click's pointer release. The
  // program keeps its sample clock in step with the device's, which runs a few per cent slow.
  const double tune_s = (last + 1 - x) / rate;
  std::printf("farewell tune: %.3f s of sound after the click\n", tune_s);
  check(tune_s > 250 * TICK * 0.99 && tune_s < (250 + 104) * TICK * 1.01 + 0.5,
        "the farewell tune lasts " + std::to_string(tune_s) + " s");
  // Its last note, D#4 for four ticks, sounding right up to the end.
  const double before = rms(s, last + 1 - 2400, last + 1);
  const double hz = crossing_hz(s, last + 1 - 2400, last + 1);
  std::printf("its last 50 ms: rms %.3f, %.1f crossings/s\n", before, hz);
  check(before > 0.2 && std::abs(hz - 1193182.0 / (1331000 / 311)) < 25,
        "the tune does not end on its last note");
  const double tune_end_ns = wall_of_sample(g, last + 1);
  const std::int64_t tail = end - (last + 1);
  std::printf("the file ends %lld samples (%.2f ms) after the last sound, bound %lld\n",
              static_cast<long long>(tail), tail / RATE * 1000, static_cast<long long>(BOUND));
  check(tail <= BOUND, "the program goes on " + std::to_string(tail) + " samples after its tune");
  report_exit(static_cast<std::int64_t>(tune_end_ns), exit_ns, "the end of the tune");
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "watch" && argc == 5) return watch(argv[2], argv[3], argv[4]);
  if (mode == "close" && argc == 3) return close_window(argv[2]);
  if (mode == "ctrl_c" && argc == 3) return type_ctrl_c(argv[2]);
  if ((mode == "held" && argc == 6) || (mode == "esc" && argc == 7) ||
      (mode == "quit" && argc == 6)) {
    const std::vector<float> s = raw_audio::read(argv[2]);
    const std::vector<Growth> g = read_log(argv[3]);
    const std::int64_t a = std::stoll(argv[4]), b = std::stoll(argv[5]);
    if (mode == "held") return held(s, g, a, b);
    if (mode == "quit") return quit(s, g, a, b);
    return esc(s, g, a, b, std::stoll(argv[6]));
  }
  std::fprintf(stderr,
               "usage: silence_check watch DIR NAME LOG | close WINDOW | ctrl_c WINDOW\n"
               "       silence_check held AUDIO LOG TRIGGER_NS EXIT_NS\n"
               "       silence_check esc AUDIO LOG TRIGGER_NS END_NS EXIT_NS\n"
               "       silence_check quit AUDIO LOG CLICK_NS EXIT_NS\n");
  return 2;
}
