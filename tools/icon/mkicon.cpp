// Draws the program's icon at build time, one PNG for each size it is drawn at.
//
//     mkicon DIR        writes DIR/cgapiano-NxN.png for every size
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/icon/icon.h"

namespace {

// The piano screen's four greys, opaque; OUTSIDE stays transparent.
std::uint32_t argb(int shade) {
  if (shade == cgapiano::icon::OUTSIDE) return 0;
  const std::uint32_t grey = static_cast<std::uint32_t>(shade) * 85u;
  return 0xFF000000u | grey << 16 | grey << 8 | grey;
}

bool write_png(const std::vector<int>& shades, int size, const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x) row[x] = argb(shades[static_cast<std::size_t>(y * size + x)]);
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkicon DIR\n");
    return 2;
  }
  for (const int size : cgapiano::icon::SIZES) {
    const std::string path = std::string(argv[1]) + "/cgapiano-" + std::to_string(size) + "x" +
                             std::to_string(size) + ".png";
    if (!write_png(cgapiano::icon::draw_icon(size), size, path)) {
      std::fprintf(stderr, "mkicon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
