#include "host/sdl/sdl_host.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "pc/host.h"
#include "pc/keycodes.h"

namespace cgapiano::sdl {

namespace {

constexpr std::uint16_t EQUIPMENT_MONOCHROME = 0x0030;
constexpr int WINDOW_WIDTH = 960;
constexpr int WINDOW_HEIGHT = 720;
constexpr pc::Nanos MS = 1000000;
// The program polls millions of times a second: look at the clock only every so many services,
// and at events and the picture only every millisecond.
constexpr unsigned SERVICES_PER_CLOCK_LOOK = 64;
constexpr pc::Nanos PUMP_INTERVAL = MS;
// A waiting wake-up ends this early and sleeps the rest finely, so a tone stops on its tick.
constexpr pc::Nanos FINE_SLEEP = MS;
// Compose the picture at least this often even when video memory is unchanged (pointer shapes).
constexpr pc::Nanos RECHECK_INTERVAL = 100 * MS;
// The program reads the buttons' state, not their presses: a click shorter than this (a
// synthetic one, or a very quick tap) is held down this long so that a poll sees it.
constexpr pc::Nanos MIN_PRESS = 60 * MS;

// SIGINT and SIGTERM are taken by a thread of their own, which wakes the main loop through SDL's
// queue: a handler could only set a flag, seen when a wait for events (up to a second) ends.
std::atomic<bool> signalled{false};
std::mutex queue_lock;
bool queue_open = false;  // SDL's event queue may take a pushed event
std::thread signal_watch;
// Not one the program receives otherwise: it ends the watching thread.
constexpr int WATCH_END = SIGUSR2;

void watch_signals(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == WATCH_END) return;
    signalled = true;
    const std::lock_guard<std::mutex> hold(queue_lock);
    if (!queue_open) continue;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
}

struct KeyCode {
  SDL_Keycode key;
  std::uint8_t ascii, scan;
};
constexpr KeyCode code(SDL_Keycode key, std::string_view dos_name) {
  const pc::DosKey d = pc::dos_key(dos_name);
  return {key, d.ascii, d.scan};
}
// DOS codes of the keys that do not come as typed text.
constexpr KeyCode KEY_CODES[] = {
    code(SDLK_ESCAPE, "esc"),     code(SDLK_RETURN, "enter"),
    code(SDLK_KP_ENTER, "enter"), code(SDLK_BACKSPACE, "backspace"),
    code(SDLK_TAB, "tab"),        code(SDLK_UP, "up"),
    code(SDLK_DOWN, "down"),      code(SDLK_LEFT, "left"),
    code(SDLK_RIGHT, "right"),    code(SDLK_HOME, "home"),
    code(SDLK_END, "end"),        code(SDLK_PAGEUP, "pgup"),
    code(SDLK_PAGEDOWN, "pgdn"),  code(SDLK_INSERT, "ins"),
    code(SDLK_DELETE, "del"),     code(SDLK_F1, "f1"),
    code(SDLK_F2, "f2"),          code(SDLK_F3, "f3"),
    code(SDLK_F4, "f4"),          code(SDLK_F5, "f5"),
    code(SDLK_F6, "f6"),          code(SDLK_F7, "f7"),
    code(SDLK_F8, "f8"),          code(SDLK_F9, "f9"),
    code(SDLK_F10, "f10"),
};
// The keypad's cursor keys while Num Lock is off.
constexpr KeyCode KEYPAD_CODES[] = {
    code(SDLK_KP_8, "up"),       code(SDLK_KP_2, "down"), code(SDLK_KP_4, "left"),
    code(SDLK_KP_6, "right"),    code(SDLK_KP_7, "home"), code(SDLK_KP_1, "end"),
    code(SDLK_KP_9, "pgup"),     code(SDLK_KP_3, "pgdn"), code(SDLK_KP_0, "ins"),
    code(SDLK_KP_PERIOD, "del"),
};

constexpr std::uint16_t BUTTON_BITS[3] = {pc::BUTTON_LEFT, pc::BUTTON_RIGHT, pc::BUTTON_MIDDLE};

// 0 left, 1 right, 2 middle; -1 for the others.
int button_index(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

SdlHost::SdlHost() : started_(Clock::now()), origin_(started_) {
  probes_ = std::getenv("CGAPIANO_PROBES") != nullptr;
  // Our own handlers: SIGINT and SIGTERM end the program the way closing the window does.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Blocked before any thread starts, so that every thread SDL makes leaves them to the watcher.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, WATCH_END);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_watch = std::thread(watch_signals, set);
  const bool opened = open_window();
  {
    const std::lock_guard<std::mutex> hold(queue_lock);
    queue_open = opened;
  }
  if (!opened) {
    config_.equipment = EQUIPMENT_MONOCHROME;
    return;
  }
  speaker_ = std::make_unique<SpeakerOut>(origin_, probes_);
  if (!speaker_->open()) speaker_.reset();
  // The machine switches on now, on a tick of its clock; the audio clock follows.
  origin_ = Clock::now();
  if (speaker_) speaker_->set_origin(origin_);
}

SdlHost::~SdlHost() {
  {
    const std::lock_guard<std::mutex> hold(queue_lock);
    queue_open = false;
  }
  pthread_kill(signal_watch.native_handle(), WATCH_END);
  signal_watch.join();
  speaker_.reset();
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool SdlHost::open_window() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  // With no display SDL falls back to drawing off screen; unless that was asked for, it is no
  // monitor at all.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && std::strcmp(asked, driver) == 0)) {
    SDL_Quit();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // A click on the window while another has the focus still plays.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  window_ =
      SDL_CreateWindow("cgapiano", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_WIDTH,
                       WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) {
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
    return false;
  }
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
    refresh_ = 1000000000ull / static_cast<unsigned>(mode.refresh_rate);
  SDL_StartTextInput();
  layout();
  // The first present of a texture is slow (a software renderer compiles its shaders then, 25 ms
  // on two cores): done now, before the machine starts, it does not stretch the first note.
  warm_up();
  return true;
}

void SdlHost::warm_up() {
  pixels_.fill(0xFF000000u);
  draw(320, 200);
}

pc::Nanos SdlHost::now() {
  return static_cast<pc::Nanos>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin_).count());
}

bool SdlHost::check_signals() {
  if (!signalled) return false;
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
  pump();
  present_if_due(t);
}

void SdlHost::idle(pc::Nanos until) {
  for (;;) {
    if (check_signals()) return;
    if (window_ && pump()) return;
    pc::Nanos t = now();
    present_if_due(t);
    t = now();
    if (t >= until) return;
    pc::Nanos deadline = std::min(until, next_release());
    if (present_pending_) deadline = std::min(deadline, last_present_ + refresh_);
    if (deadline <= t) continue;
    const pc::Nanos wait = deadline - t;
    if (window_ && wait > 2 * FINE_SLEEP) {
      SDL_Event e;
      const int ms = static_cast<int>((wait - FINE_SLEEP) / MS);
      if (SDL_WaitEventTimeout(&e, ms) && handle(e)) {
        pump();
        return;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
  }
}

void SdlHost::speaker(pc::Nanos at, std::uint32_t divisor) {
  if (speaker_) speaker_->change(at, divisor);
}

void SdlHost::console(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void SdlHost::video_mode(int) {
  must_present_ = true;
}

void SdlHost::pointer_moved(int x_units, int y) {
  // Only a cursor that is over the window is ours to move.
  if (!window_ || SDL_GetMouseFocus() != window_) return;
  const Point p = from_units(picture_window_, x_units, y);
  SDL_WarpMouseInWindow(window_, p.x, p.y);
}

bool SdlHost::release_due_buttons(pc::Nanos t) {
  bool delivered = false;
  for (int i = 0; i < 3; ++i) {
    if (release_due_[i] == 0 || t < release_due_[i]) continue;
    release_due_[i] = 0;
    pc::input_button(BUTTON_BITS[i], false);
    delivered = true;
  }
  return delivered;
}

pc::Nanos SdlHost::next_release() const {
  pc::Nanos next = ~pc::Nanos{0};
  for (const pc::Nanos due : release_due_)
    if (due != 0) next = std::min(next, due);
  return next;
}

bool SdlHost::pump() {
  bool delivered = release_due_buttons(now());
  SDL_Event e;
  while (SDL_PollEvent(&e)) delivered = handle(e) || delivered;
  return delivered;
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
          release_due_ = {};
          pc::input_release_all_buttons();
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          layout();
          must_present_ = true;
          return false;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
          must_present_ = true;
          return false;
        case SDL_WINDOWEVENT_LEAVE:
          SDL_ShowCursor(SDL_ENABLE);
          cursor_shown_ = true;
          return false;
        default:
          return false;
      }
    case SDL_MOUSEMOTION:
      mouse_at(e.motion.x, e.motion.y);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      mouse_at(e.button.x, e.button.y);
      const int i = button_index(e.button.button);
      if (i < 0) return true;
      const pc::Nanos t = now();
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        pressed_at_[i] = t;
        release_due_[i] = 0;
        pc::input_button(BUTTON_BITS[i], true);
        if (speaker_ && probes_) speaker_->note_input(t);
      } else if (t - pressed_at_[i] < MIN_PRESS) {
        release_due_[i] = pressed_at_[i] + MIN_PRESS;
      } else {
        pc::input_button(BUTTON_BITS[i], false);
      }
      return true;
    }
    case SDL_TEXTINPUT: {
      bool any = false;
      for (const char* c = e.text.text; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x80) continue;  // only ASCII reaches the machine
        pc::input_key(byte, 0);
        if (speaker_ && probes_) speaker_->note_input(now());
        any = true;
      }
      return any;
    }
    case SDL_KEYDOWN:
      return handle_key(e.key);
    default:
      return false;
  }
}

bool SdlHost::handle_key(const SDL_KeyboardEvent& k) {
  const SDL_Keycode key = k.keysym.sym;
  const Uint16 mod = k.keysym.mod;
  if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
    if (!k.repeat) toggle_full_screen();
    return false;
  }
  if ((mod & KMOD_CTRL) && (key == SDLK_c || key == SDLK_PAUSE)) {
    pc::input_break();
    return true;
  }
  for (const KeyCode& c : KEY_CODES) {
    if (c.key != key) continue;
    pc::input_key(c.ascii, c.scan);
    return true;
  }
  if (!(mod & KMOD_NUM))
    for (const KeyCode& c : KEYPAD_CODES) {
      if (c.key != key) continue;
      pc::input_key(c.ascii, c.scan);
      return true;
    }
  return false;
}

void SdlHost::mouse_at(int x, int y) {
  const bool inside = area_contains(picture_window_, x, y);
  if (inside == cursor_shown_) {
    SDL_ShowCursor(inside ? SDL_DISABLE : SDL_ENABLE);
    cursor_shown_ = !inside;
  }
  const Units u = to_units(picture_window_, x, y);
  pc::input_mouse_position(u.x, u.y);
}

void SdlHost::toggle_full_screen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  layout();
  must_present_ = true;
}

void SdlHost::layout() {
  int dw = 0, dh = 0, ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &dw, &dh);
  SDL_GetWindowSize(window_, &ww, &wh);
  picture_ = picture_area(dw, dh);
  picture_window_ = picture_area(ww, wh);
}

void SdlHost::present_if_due(pc::Nanos t) {
  if (!window_) return;
  if (pc::picture_changed() || t - last_compose_ >= RECHECK_INTERVAL) present_pending_ = true;
  if (!present_pending_ && !must_present_) return;
  if (presented_once_ && t - last_present_ < refresh_) return;
  present_pending_ = false;
  last_compose_ = t;
  pc::compose_frame(frame_);
  const std::size_t n = static_cast<std::size_t>(frame_.width * frame_.height);
  if (!must_present_ && frame_.width == shown_.width &&
      std::memcmp(frame_.grey.data(), shown_.grey.data(), n) == 0)
    return;
  present();
  last_present_ = t;
}

// pixels_, `width` by `height`, into the picture's place in the window.
void SdlHost::draw(int width, int height) {
  if (!texture_ || texture_width_ != width) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    texture_width_ = width;
  }
  SDL_UpdateTexture(texture_, nullptr, pixels_.data(), width * 4);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect dst{picture_.x, picture_.y, picture_.w, picture_.h};
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

void SdlHost::present() {
  const std::size_t n = static_cast<std::size_t>(frame_.width * frame_.height);
  for (std::size_t i = 0; i < n; ++i) pixels_[i] = 0xFF000000u | frame_.grey[i] * 0x010101u;
  draw(frame_.width, frame_.height);
  shown_.width = frame_.width;
  std::memcpy(shown_.grey.data(), frame_.grey.data(), n);
  must_present_ = false;
  if (!presented_once_ && probes_)
    std::fprintf(stderr, "probe first-frame %.2f ms after start\n",
                 std::chrono::duration<double, std::milli>(Clock::now() - started_).count());
  presented_once_ = true;
}

}  // namespace cgapiano::sdl
