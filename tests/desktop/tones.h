// Stretches of tone in a mono recording at 48 kHz, and the pitch of each, for the checks of what
// the desktop program played.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tones {

constexpr double RATE = 48000;

struct Stretch {
  std::size_t first = 0, end = 0;  // samples [first, end)
  double hz = 0;
  // The longest run of exact zeros inside, in samples: a square never rests on zero, so a run
  // of more than a sample or two is a stream that ran dry.
  std::size_t longest_zeros = 0;
  double seconds() const { return static_cast<double>(end - first) / RATE; }
};

// Rising zero crossings, interpolated, fitted to a line whose slope is the period. A held key
// restarts its tone every note (the timer starts a new cycle), so only the longest run of
// crossings at an even pace is fitted.
inline double frequency(const std::vector<float>& s, std::size_t from, std::size_t to) {
  std::vector<double> t;
  for (std::size_t i = from + 1; i < to; ++i)
    if (s[i - 1] <= 0.0f && s[i] > 0.0f)
      t.push_back(static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
  if (t.size() < 3) return 0;
  std::vector<double> gaps;
  for (std::size_t k = 1; k < t.size(); ++k) gaps.push_back(t[k] - t[k - 1]);
  std::vector<double> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double typical = sorted[sorted.size() / 2];
  std::size_t best_from = 0, best_to = 0;
  for (std::size_t k = 0; k < gaps.size();) {
    std::size_t e = k;
    while (e < gaps.size() && std::abs(gaps[e] - typical) < 0.02 * typical) ++e;
    if (e - k > best_to - best_from) best_from = k, best_to = e;
    k = e + 1;
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(best_to - best_from + 1);
  for (std::size_t k = best_from; k <= best_to; ++k) {
    const double x = static_cast<double>(k - best_from);
    sx += x;
    sy += t[k];
    sxx += x * x;
    sxy += x * t[k];
  }
  return RATE * (n * sxx - sx * sx) / (n * sxy - sx * sy);
}

// Sound separated by at least `join_gap` samples of silence (|sample| <= quiet) is two stretches.
inline std::vector<Stretch> stretches(const std::vector<float>& s, std::size_t join_gap,
                                      float quiet) {
  std::vector<Stretch> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::abs(s[i]) <= quiet) {
      ++i;
      continue;
    }
    Stretch st;
    st.first = i;
    std::size_t last = i;
    for (; i < s.size() && i - last <= join_gap; ++i)
      if (std::abs(s[i]) > quiet) last = i;
    st.end = last + 1;
    st.hz = frequency(s, st.first, st.end);
    std::size_t run = 0;
    for (std::size_t k = st.first; k < st.end; ++k) {
      run = s[k] == 0.0f ? run + 1 : 0;
      st.longest_zeros = std::max(st.longest_zeros, run);
    }
    out.push_back(st);
  }
  return out;
}

}  // namespace tones
