#include "host/sdl/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace cgapiano::sdl {

Band scale_picture(const pc::Frame& frame, const Palette& palette, const Area& picture,
                   const Pixels& out, Rows rows) {
  const bool whole = rows.first <= 0 && rows.last >= frame.height - 1;
  Band band{out.height, 0};
  const auto drew = [&band](int y) {
    band.top = std::min(band.top, y);
    band.count = y - band.top + 1;
  };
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
      if (!whole) continue;
      std::fill(row, row + out.width, palette.black);
      drew(y);
      continue;
    }
    const int source = static_cast<int>(static_cast<long long>(y - top) * frame.height / picture.h);
    if (source < rows.first || source > rows.last) continue;
    drew(y);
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
  return band;
}

// The picture rows where two frames of one size differ; none (first past last) when they do not.
Rows changed_rows(const pc::Frame& now, const pc::Frame& before) {
  const auto width = static_cast<std::size_t>(now.width);
  const auto same = [&](int y) {
    const std::size_t at = static_cast<std::size_t>(y) * width;
    return std::memcmp(now.grey.data() + at, before.grey.data() + at, width) == 0;
  };
  Rows rows{0, now.height - 1};
  while (rows.first <= rows.last && same(rows.first)) ++rows.first;
  while (rows.last >= rows.first && same(rows.last)) --rows.last;
  return rows;
}

}  // namespace cgapiano::sdl
