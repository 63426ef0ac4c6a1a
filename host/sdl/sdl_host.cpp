#include "host/sdl/sdl_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pc/host.h"

namespace cgapiano::sdl {

namespace {

constexpr std::uint16_t EQUIPMENT_MONOCHROME = 0x0030;
constexpr pc::Nanos MS = 1000000;
// The program polls millions of times a second: look at the clock only every so many services,
// and at events and the picture only every millisecond.
constexpr unsigned SERVICES_PER_CLOCK_LOOK = 64;
constexpr pc::Nanos PUMP_INTERVAL = MS;
// A waiting wake-up ends this early and sleeps the rest finely, so a tone stops on its tick.
constexpr pc::Nanos FINE_SLEEP = MS;
// Compose the picture at least this often even when video memory is unchanged (pointer shapes).
constexpr pc::Nanos RECHECK_INTERVAL = 100 * MS;

}  // namespace

SdlHost::SdlHost(Recording* recording) : recording_(recording) {
  if (recording_) signals_.last_words([this] { return recording_->save() ? 0 : 1; });
  // Our own handlers: the signals end the program the way closing the window does.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  bool opened = false;
  {
    // Making the window waits on the display and its window manager, which may not answer.
    const SignalWatch::AtOnce at_once(signals_);
    opened = video_.open();
  }
  if (!opened) {
    config_.equipment = EQUIPMENT_MONOCHROME;
    return;
  }
  probe("window-mapped");
  signals_.wake_events(true);
  midi_.start([] {
    SDL_Event e{};
    e.type = SDL_USEREVENT;  // ends a wait for events, so that the note is delivered
    SDL_PushEvent(&e);
  });
  // The machine switches on now, on a tick of its clock; the speaker's output opens beside it.
  clock_ = out::MachineClock();
  speaker_.open(clock_);
}

SdlHost::~SdlHost() {
  signals_.wake_events(false);
}

pc::Nanos SdlHost::now() {
  return clock_.now();
}

bool SdlHost::check_signals() {
  if (!signals_.caught()) return false;
  pc::input_power_off();
  return true;
}

void SdlHost::service() {
  if (++service_calls_ < SERVICES_PER_CLOCK_LOOK) return;
  service_calls_ = 0;
  const pc::Nanos t = now();
  if (t - last_pump_ < PUMP_INTERVAL) return;
  last_pump_ = t;
  check_signals();
  if (!video_.is_open()) return;
  pump();
  present_if_due(t);
}

void SdlHost::idle(pc::Nanos until) {
  for (;;) {
    if (check_signals()) return;
    if (video_.is_open() && pump()) return;
    pc::Nanos t = now();
    present_if_due(t);
    t = now();
    if (t >= until) return;
    pc::Nanos deadline = until;
    if (present_pending_) deadline = std::min(deadline, last_present_ + video_.refresh());
    if (deadline <= t) continue;
    const pc::Nanos wait = deadline - t;
    if (video_.is_open() && wait > 2 * FINE_SLEEP) {
      SDL_Event e;
      const int ms = static_cast<int>((wait - FINE_SLEEP) / MS);
      if (SDL_WaitEventTimeout(&e, ms) && (handle(e) | pump())) return;
    } else {
      std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
  }
}

void SdlHost::first_tone() {
  toned_ = true;
  // The title is drawn: it is on the screen now, or at the present that shows it.
  if (pc::picture_changed()) present_pending_ = true;
  probe_title_ = true;
  if (!present_pending_ && !must_present_) title_on_screen();
}

void SdlHost::speaker(pc::Nanos at, std::uint32_t divisor) {
  if (recording_) recording_->speaker(at, divisor);
  if (!toned_) first_tone();
  speaker_.change(at, divisor);
}

void SdlHost::console(std::string_view bytes) {
  // The adapter message may be all the program says: one that is lost must not end in status 0.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    if (console_error_ == 0) console_error_ = errno != 0 ? errno : EIO;
  }
}

void SdlHost::video_mode(int) {
  must_present_ = true;
}

void SdlHost::pointer_moved(int x_units, int y) {
  // Only a cursor that is over the window is ours to move.
  SDL_Window* window = video_.window();
  if (!window || SDL_GetMouseFocus() != window) return;
  const Point p = from_units(video_.picture_in_window(), x_units, y);
  SDL_WarpMouseInWindow(window, p.x, p.y);
}

bool SdlHost::pump() {
  bool delivered = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) delivered = handle(e) || delivered;
  midi_.deliver(input_.feed());
  speaker_.tell();
  return input_.deliver() || delivered;
}

bool SdlHost::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      pc::input_power_off();
      return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          pc::input_power_off();
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          input_.focus_lost();
          return false;
        case SDL_WINDOWEVENT_LEAVE:
          input_.pointer_left();
          return false;
        default:
          if (video_.window_event(e.window)) must_present_ = true;
          return false;
      }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_TEXTINPUT:
      if (probes_) speaker_.note_input(now());
      return input_.handle(e);
    default:
      return input_.handle(e);
  }
}

void SdlHost::present_if_due(pc::Nanos t, bool now) {
  if (!video_.is_open()) return;
  if (pc::picture_changed() || t - last_compose_ >= RECHECK_INTERVAL) present_pending_ = true;
  if (!present_pending_ && !must_present_) return;
  if (!now && presented_once_ && t - last_present_ < video_.refresh()) return;
  present_pending_ = false;
  last_compose_ = t;
  pc::compose_frame(frame_);
  const std::size_t n = static_cast<std::size_t>(frame_.width * frame_.height);
  Rows changed;
  if (!must_present_ && frame_.width == shown_.width && frame_.height == shown_.height) {
    changed = changed_rows(frame_, shown_);
    if (changed.first > changed.last) {
      title_on_screen();
      return;
    }
  }
  if (!video_.show(frame_, changed)) return;
  shown_.width = frame_.width;
  shown_.height = frame_.height;
  std::memcpy(shown_.grey.data(), frame_.grey.data(), n);
  must_present_ = false;
  last_present_ = t;
  presented_once_ = true;
  title_on_screen();
}

void SdlHost::title_on_screen() {
  if (probe_title_) probe("title-shown");
  probe_title_ = false;
}

// With probes on: when something happened, as wall-clock time, so that a script that started the
// program can tell how long after its start that was.
void SdlHost::probe(const char* what) {
  if (!probes_) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(stderr, "probe %s at %lld.%09ld\n", what, static_cast<long long>(ts.tv_sec),
               ts.tv_nsec);
}

}  // namespace cgapiano::sdl
