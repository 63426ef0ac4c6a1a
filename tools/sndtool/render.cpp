#include "tools/sndtool/render.h"

#include <algorithm>
#include <cmath>

#include "audio/speaker_renderer.h"

namespace cgapiano::sndtool {

namespace {
constexpr std::size_t BLOCK = 4096;
}

std::uint64_t rendered_length(const Timeline& timeline, int sample_rate) {
  return audio::sample_of(timeline.end, static_cast<unsigned>(sample_rate));
}

bool render_timeline(const Timeline& timeline, int sample_rate, const SampleSink& sink) {
  const auto rate = static_cast<unsigned>(sample_rate);
  const std::uint64_t total = rendered_length(timeline, sample_rate);
  audio::SpeakerRenderer renderer(rate);
  std::vector<float> wave(BLOCK);
  std::vector<std::int16_t> block(BLOCK);
  std::size_t next = 0;
  // The renderer holds a bounded queue: give it the changes that fall in each block as it comes.
  while (renderer.position() < total) {
    const std::uint64_t end = std::min<std::uint64_t>(total, renderer.position() + BLOCK);
    while (next < timeline.changes.size() &&
           renderer.pending() < audio::SpeakerRenderer::CAPACITY) {
      const std::uint64_t at = audio::sample_of(timeline.changes[next].at, rate);
      if (at >= end) break;
      renderer.schedule(at, timeline.changes[next].divisor);
      ++next;
    }
    const auto n = static_cast<std::size_t>(end - renderer.position());
    renderer.render(wave.data(), n);
    for (std::size_t i = 0; i < n; ++i)
      block[i] = static_cast<std::int16_t>(std::lround(std::clamp(wave[i], -1.0f, 1.0f) * 32767));
    if (!sink({block.data(), n})) return false;
  }
  return true;
}

std::vector<std::int16_t> render_samples(const std::vector<Record>& records, int sample_rate) {
  const Timeline timeline = play_records(records);
  std::vector<std::int16_t> samples;
  samples.reserve(rendered_length(timeline, sample_rate));
  render_timeline(timeline, sample_rate, [&](std::span<const std::int16_t> b) {
    samples.insert(samples.end(), b.begin(), b.end());
    return true;
  });
  return samples;
}

}  // namespace cgapiano::sndtool
