#include "host/sdl/video.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/sdl/display_lost.h"

namespace cgapiano::sdl {

namespace {

constexpr int WINDOW_WIDTH = 960;
constexpr int WINDOW_HEIGHT = 720;
// Below this the 320 x 200 picture would lose rows or columns.
constexpr int MIN_WIDTH = 320;
constexpr int MIN_HEIGHT = 240;
// A window manager shows a new window within a fraction of a second, a slow one under load in
// one or two; one that has not in this long never will.
constexpr int MAP_WAIT_SECONDS = 5;
constexpr auto MAP_POLL = std::chrono::milliseconds(10);

// The Wayland library writes its complaints to standard error itself; while SDL looks for a
// compositor they only say there is none ("XDG_RUNTIME_DIR is invalid" with no display at all),
// which SDL tells us anyway. Later ones are passed on as the library would write them.
std::atomic<bool> wayland_muted{false};
void wayland_log(const char* format, va_list args) {
  if (!wayland_muted.load()) std::vfprintf(stderr, format, args);
}

// Loads the Wayland library, as SDL's driver is about to, and leaves it loaded so that the
// handler set in it is the one SDL's copy uses.
void take_wayland_log() {
  void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!wayland) return;
  using LogHandler = void (*)(const char*, va_list);
  using SetLogHandler = void (*)(LogHandler);
  if (auto set = reinterpret_cast<SetLogHandler>(dlsym(wayland, "wl_log_set_handler_client")))
    set(&wayland_log);
}

// Xlib's calls by their documented signatures, from the copy SDL loaded.
struct Xlib {
  int (*map_raised)(Display*, Window) = nullptr;
  int (*flush)(Display*) = nullptr;
  Status (*get_window_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
};

bool load_xlib(Xlib& x) {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return false;
  x.map_raised = reinterpret_cast<decltype(x.map_raised)>(dlsym(xlib, "XMapRaised"));
  x.flush = reinterpret_cast<decltype(x.flush)>(dlsym(xlib, "XFlush"));
  x.get_window_attributes =
      reinterpret_cast<decltype(x.get_window_attributes)>(dlsym(xlib, "XGetWindowAttributes"));
  dlclose(xlib);  // SDL holds it open
  return x.map_raised && x.flush && x.get_window_attributes;
}

// Shows the window made hidden. SDL's own showing on X11 waits for the window manager to map it
// with no time limit, so there it is mapped here first and waited for a while; SDL then finds it
// mapped and does not wait. False when the window manager has not mapped it in time.
bool show_in_time(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  Xlib x;
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && load_xlib(x)) {
    Display* display = info.info.x11.display;
    const Window w = info.info.x11.window;
    x.map_raised(display, w);
    x.flush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(MAP_WAIT_SECONDS);
    for (;;) {
      XWindowAttributes a{};
      if (x.get_window_attributes(display, w, &a) && a.map_state != IsUnmapped) break;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(MAP_POLL);
    }
  }
  SDL_ShowWindow(window);
  return true;
}

// With no display SDL falls back to drawing off screen; unless that was asked for, it is no
// monitor at all.
bool is_stand_in_display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
         !(asked && std::strcmp(asked, driver) == 0);
}

Palette palette_for(const SDL_PixelFormat* format) {
  Palette p;
  for (int g = 0; g < 256; ++g) {
    const auto v = static_cast<Uint8>(g);
    p.grey[g] = SDL_MapRGB(format, v, v, v);
  }
  p.black = SDL_MapRGB(format, 0, 0, 0);
  return p;
}

}  // namespace

Video::~Video() {
  if (staging_) SDL_FreeSurface(staging_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool Video::open() {
  // The window's surface is drawn by us; SDL would otherwise back it with an OpenGL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A click on the window while another has the focus still plays.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  take_wayland_log();
  wayland_muted.store(true);
  const int started = SDL_Init(SDL_INIT_VIDEO);
  wayland_muted.store(false);
  if (started != 0) return false;
  if (is_stand_in_display()) {
    SDL_Quit();
    return false;
  }
  end_silently_when_display_lost();
  window_ = SDL_CreateWindow("cgapiano", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             WINDOW_WIDTH, WINDOW_HEIGHT,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  std::string why;
  if (!window_ || !SDL_GetWindowSurface(window_)) {
    why = SDL_GetError();
    if (why.empty()) why = "SDL gave no reason";
  } else if (!show_in_time(window_)) {
    why = "the window manager did not show it within " + std::to_string(MAP_WAIT_SECONDS) +
          " seconds";
  }
  if (!why.empty()) {
    std::fprintf(stderr, "cgapiano: no window could be made (%s)\n", why.c_str());
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, MIN_WIDTH, MIN_HEIGHT);
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
    refresh_ = 1000000000ull / static_cast<unsigned>(mode.refresh_rate);
  SDL_StartTextInput();
  layout();
  return true;
}

bool Video::window_event(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      layout();
      return true;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

void Video::toggle_full_screen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  layout();
}

void Video::layout() {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  picture_window_ = picture_area(w, h);
}

bool Video::show(const pc::Frame& frame, Rows rows) {
  // Valid until the window's size changes; SDL makes a new one then.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->w <= 0 || surface->h <= 0) return false;
  SDL_Surface* target = surface;
  if (surface->format->BytesPerPixel != 4) {
    if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (!staging_) return false;
    }
    target = staging_;
  }
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
  // The surface is in drawable pixels, which a high-density display makes more than the
  // window's own.
  const Pixels out{static_cast<std::uint32_t*>(target->pixels), target->pitch / 4, target->w,
                   target->h};
  const Band band = scale_picture(frame, palette_for(target->format),
                                  picture_area(target->w, target->h), out, rows);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (band.count <= 0) return true;
  SDL_Rect drawn{0, band.top, target->w, band.count};
  if (target != surface) {
    SDL_Rect to = drawn;
    if (SDL_BlitSurface(target, &drawn, surface, &to) != 0) return false;
  }
  // A few rows of a picture that changed there alone (a key, a menu line) cost the display a few
  // rows, not the whole window.
  return SDL_UpdateWindowSurfaceRects(window_, &drawn, 1) == 0;
}

}  // namespace cgapiano::sdl
