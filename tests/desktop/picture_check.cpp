// Compares what the desktop program's window shows with a picture of the same screen taken by
// piano-sim (`snap`): the picture in the largest 4:3 area of the window, centred, each of its
// pixels a block of whole window pixels of its own grey, and black around it.
//
//     picture_check WINDOW SNAP.pgm
//
// Prints the window's size and the first few differences; exit status 0 when there are none.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> level;
  int at(int x, int y) const { return level[static_cast<std::size_t>(y) * width + x]; }
};

// A binary PGM with a maximum of 255, as piano-sim writes it.
bool read_pgm(const char* path, Grey& g) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> g.width >> g.height >> max) || magic != "P5" || max != 255) return false;
  in.get();
  g.level.assign(static_cast<std::size_t>(g.width) * g.height, 0);
  return g.width > 0 && g.height > 0 &&
         in.read(reinterpret_cast<char*>(g.level.data()), static_cast<long>(g.level.size()));
}

// The window's pixels as grey levels; -1 where red, green and blue differ.
bool grab(const char* window_id, Grey& g) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window w = std::strtoul(window_id, nullptr, 0);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  g.width = a.width;
  g.height = a.height;
  g.level.assign(static_cast<std::size_t>(g.width) * g.height, 0);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const auto r = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const auto gr = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const auto b = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      g.level[static_cast<std::size_t>(y) * g.width + x] =
          static_cast<unsigned char>(r == gr && gr == b ? r : 1);
    }
  XDestroyImage(image);
  XCloseDisplay(d);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picture_check WINDOW SNAP.pgm\n");
    return 2;
  }
  Grey snap, shown;
  if (!read_pgm(argv[2], snap)) {
    std::fprintf(stderr, "picture_check: %s is no picture\n", argv[2]);
    return 2;
  }
  if (!grab(argv[1], shown)) {
    std::fprintf(stderr, "picture_check: window %s cannot be read\n", argv[1]);
    return 2;
  }
  const int ww = shown.width, wh = shown.height;
  int pw = ww, ph = wh;
  if (ww * 3 >= wh * 4)
    pw = wh * 4 / 3;
  else
    ph = ww * 3 / 4;
  const int px = (ww - pw) / 2, py = (wh - ph) / 2;
  std::printf("window %dx%d, picture %dx%d at %d,%d\n", ww, wh, pw, ph, px, py);

  int differences = 0;
  auto differ = [&](int x, int y, const char* what, int want) {
    if (++differences <= 5)
      std::printf("  (%d, %d): %s, grey %d where %d was expected\n", x, y, what, shown.at(x, y),
                  want);
  };
  // Every picture pixel at the middle of its block.
  for (int sy = 0; sy < snap.height; ++sy)
    for (int sx = 0; sx < snap.width; ++sx) {
      const int x = px + static_cast<int>((sx + 0.5) * pw / snap.width);
      const int y = py + static_cast<int>((sy + 0.5) * ph / snap.height);
      if (shown.at(x, y) != snap.at(sx, sy)) differ(x, y, "middle of a block", snap.at(sx, sy));
    }
  // Every window pixel: black outside, inside the grey of one of the picture pixels it overlaps
  // (never a blend, never a neighbour further off).
  for (int y = 0; y < wh; ++y)
    for (int x = 0; x < ww; ++x) {
      const int v = shown.at(x, y);
      if (x < px || x >= px + pw || y < py || y >= py + ph) {
        if (v != 0) differ(x, y, "the border", 0);
        continue;
      }
      const long long fx = static_cast<long long>(x - px) * snap.width;
      const long long fy = static_cast<long long>(y - py) * snap.height;
      const int x0 = static_cast<int>(fx / pw);
      const int x1 = std::min(snap.width - 1, static_cast<int>((fx + snap.width - 1) / pw));
      const int y0 = static_cast<int>(fy / ph);
      const int y1 = std::min(snap.height - 1, static_cast<int>((fy + snap.height - 1) / ph));
      bool found = false;
      for (int sy = y0; sy <= y1 && !found; ++sy)
        for (int sx = x0; sx <= x1 && !found; ++sx) found = snap.at(sx, sy) == v;
      if (!found) differ(x, y, "not a picture pixel it covers", snap.at(x0, y0));
    }
  if (differences > 0) std::printf("  %d pixels differ\n", differences);
  return differences == 0 ? 0 : 1;
}
