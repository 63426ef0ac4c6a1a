#include "host/sdl/display_lost.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace cgapiano::sdl {

namespace {

// Xlib's handler type, by its documented signature; the display pointer is not looked at.
using IoErrorHandler = int (*)(void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

// Xlib exits once this returns, and nothing may use the display again: end here. The audio
// stream goes with the process, so nothing sounds after it.
int display_lost(void*) {
  std::fflush(stdout);
  static const char LINE[] = "cgapiano: the display's connection was lost\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, LINE, sizeof LINE - 1);
  _exit(0);
}

}  // namespace

void end_silently_when_display_lost() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // SDL loaded Xlib itself; use that copy rather than linking one more.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  const auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  if (set) set(&display_lost);
  dlclose(xlib);
}

}  // namespace cgapiano::sdl
