// Makes the screenshot the software centres show: a picture piano-sim took (`snap`), scaled as
// the desktop's window shows it at its opening size, as a PNG.
//
//     mkscreenshot SNAP.pgm OUT.png
#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/sdl/scale.h"

namespace {

constexpr int WIDTH = 960, HEIGHT = 720;  // the window's size as it opens

// piano-sim's binary PGM of mode 5: 320 x 200, maximum 255.
bool read_snap(const char* path, cgapiano::pc::Frame& frame) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  if (!(in >> magic >> width >> height >> max) || magic != "P5" || width != 320 || height != 200 ||
      max != 255)
    return false;
  in.get();
  frame.mode = 5;
  frame.width = width;
  frame.height = height;
  return static_cast<bool>(in.read(reinterpret_cast<char*>(frame.grey.data()), width * height));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkscreenshot SNAP.pgm OUT.png\n");
    return 2;
  }
  static cgapiano::pc::Frame frame;
  if (!read_snap(argv[1], frame)) {
    std::fprintf(stderr, "mkscreenshot: %s is not a 320x200 picture from piano-sim\n", argv[1]);
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDTH, HEIGHT);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return 1;
  cairo_surface_flush(surface);
  cgapiano::sdl::Palette palette;
  for (unsigned g = 0; g < 256; ++g) palette.grey[g] = g << 16 | g << 8 | g;
  const cgapiano::sdl::Pixels out{
      reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)),
      cairo_image_surface_get_stride(surface) / 4, WIDTH, HEIGHT};
  cgapiano::sdl::scale_picture(frame, palette, cgapiano::sdl::picture_area(WIDTH, HEIGHT), out);
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "mkscreenshot: cannot write %s\n", argv[2]);
  return ok ? 0 : 1;
}
