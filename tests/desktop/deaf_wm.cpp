// A window manager that never shows a window: it takes the root window's substructure
// redirection, so that every client's request to map a window comes to it, and ignores them all.
//
//     deaf_wm        prints "ready" once it holds the root window, then runs until killed
//
// Exit status 1 when there is no display or another window manager holds the root.
#include <X11/Xlib.h>

#include <cstdio>

namespace {

bool refused = false;

int note_error(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) refused = true;
  return 0;
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "deaf_wm: no display\n");
    return 1;
  }
  XSetErrorHandler(note_error);
  XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
  XSync(d, False);
  if (refused) {
    std::fprintf(stderr, "deaf_wm: another window manager holds the root window\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Map and configure requests arrive here and go no further.
  for (XEvent e;;) XNextEvent(d, &e);
}
