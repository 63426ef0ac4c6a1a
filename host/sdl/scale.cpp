#include "host/sdl/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace cgapiano::sdl {

void scale_picture(const pc::Frame& frame, const Palette& palette, const Area& picture,
                   const Pixels& out) {
  const int left = std::clamp(picture.x, 0, out.width);
  const int top = std::clamp(picture.y, 0, out.height);
  const int w = std::clamp(picture.w, 0, out.width - left);
  const int h = std::clamp(picture.h, 0, out.height - top);
  std::vector<int> column(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x)
    column[x] = static_cast<int>(static_cast<long long>(x) * frame.width / picture.w);
  int drawn = -1;  // the picture row the last drawn window row shows
  for (int y = 0; y < out.height; ++y) {
    std::uint32_t* row = out.data + static_cast<std::ptrdiff_t>(y) * out.pitch;
    if (y < top || y >= top + h || w == 0) {
      std::fill(row, row + out.width, palette.black);
      continue;
    }
    const int source = static_cast<int>(static_cast<long long>(y - top) * frame.height / picture.h);
    if (source == drawn) {
      std::memcpy(row, row - out.pitch, static_cast<std::size_t>(out.width) * sizeof *row);
      continue;
    }
    drawn = source;
    std::fill(row, row + left, palette.black);
    const std::uint8_t* grey =
        frame.grey.data() + static_cast<std::ptrdiff_t>(source) * frame.width;
    for (int x = 0; x < w; ++x) row[left + x] = palette.grey[grey[column[x]]];
    std::fill(row + left + w, row + out.width, palette.black);
  }
}

}  // namespace cgapiano::sdl
