// Turns the machine's speaker timeline into band-limited audio samples. No audio library inside:
// the desktop host feeds it from its audio callback, other programs render whole tunes offline.
//
// Offline use, e.g. to write a tune to a WAV file:
//
//     std::vector<pc::SpeakerChange> changes = {{0, 3025}, {109'847'000, 0}};  // ns, divisor
//     std::vector<float> samples = audio::render_timeline(changes, 48000, 200'000'000);
//
// Live use: `SpeakerRenderer r(48000); r.schedule(sample, divisor); r.render(out, n);` with
// sample times on the renderer's own clock (render advances it by n). An output that renders
// far ahead takes back what it rendered past a new change's sample with `rewind(sample, ...)`
// and renders from there again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/host.h"

namespace cgapiano::audio {

using pc::SpeakerChange;

// Tones above this are not rendered at all (a rest's divisor 40 is 29.8 kHz).
inline constexpr double MAX_AUDIBLE_HZ = 20000.0;
// Half the square's peak-to-peak swing: about -12 dBFS.
inline constexpr float LEVEL = 0.25f;

// The frequency a divisor sounds at this sample rate, or 0 when it is off or not rendered
// (0 = off, above MAX_AUDIBLE_HZ, or too close to the sample rate's Nyquist limit).
double audible_frequency(std::uint32_t divisor, unsigned sample_rate);

// The sample at which machine time `ns` falls, rounded to the nearest sample.
std::uint64_t sample_of(std::uint64_t ns, unsigned sample_rate);

class SpeakerRenderer {
 public:
  // Changes that may wait in the renderer at once.
  static constexpr std::size_t CAPACITY = 4096;

  explicit SpeakerRenderer(unsigned sample_rate);

  // Queues a change of the speaker (divisor 1..65536, 0 = off) to take effect at `sample`. A time
  // already rendered, or before the last queued change, is moved up to the earliest time still
  // possible and counted in late_changes(). Returns false (and drops the change) when full.
  bool schedule(std::uint64_t sample, std::uint32_t divisor);

  // Writes the next `n` mono samples and advances position() by n.
  void render(float* out, std::size_t n);

  // Samples between the points rewind() can go back to.
  static constexpr std::uint64_t GRAIN = 64;
  // How many such points are kept: about 170 ms at 48 kHz.
  static constexpr std::size_t POINTS = 128;

  // Goes back to the last point at or before `sample`, not before `earliest` (else to the
  // oldest point kept at or after it): render() then writes again exactly what it wrote from
  // there, the changes already applied since included, and a change scheduled now at `sample`
  // or later lands there. Returns the new position(), unchanged when no point qualifies or the
  // sample is not yet rendered.
  std::uint64_t rewind(std::uint64_t sample, std::uint64_t earliest);

  std::uint64_t position() const { return position_; }
  // Where the last change scheduled takes effect, moved up if it came late.
  std::uint64_t last_scheduled() const { return last_scheduled_; }
  std::size_t pending() const { return count_; }
  std::uint64_t late_changes() const { return late_; }
  unsigned sample_rate() const { return rate_; }
  bool sounding() const { return sounding_; }

 private:
  struct Change {
    std::uint64_t sample;
    std::uint32_t divisor;
  };
  // All of the renderer's state at a sample, but the changes still waiting.
  struct Point {
    std::uint64_t position;
    std::uint64_t applied;
    bool sounding;
    double phase, increment, carry;
  };
  void apply(std::uint32_t divisor);
  void keep_point();
  float value() const { return sounding_ ? (phase_ < 0.5 ? LEVEL : -LEVEL) : 0.0f; }

  unsigned rate_;
  std::uint64_t position_ = 0;
  std::uint64_t last_scheduled_ = 0;
  std::uint64_t late_ = 0;
  // Applied changes stay in the ring behind head_, so that a rewind can take them up again.
  std::array<Change, CAPACITY> ring_{};
  std::size_t head_ = 0, count_ = 0;
  std::uint64_t applied_ = 0;
  std::array<Point, POINTS> points_{};
  std::uint64_t points_kept_ = 0;

  bool sounding_ = false;
  double phase_ = 0.0;      // cycles, 0..1; the square is high in the first half
  double increment_ = 0.0;  // cycles a sample
  double carry_ = 0.0;      // band-limiting correction already owed to the next sample
};

// Renders a whole timeline (changes in non-decreasing time; the speaker is off before the first)
// from time 0 up to `end_ns`, as mono samples at `sample_rate`.
std::vector<float> render_timeline(std::span<const pc::SpeakerChange> changes, unsigned sample_rate,
                                   std::uint64_t end_ns);

}  // namespace cgapiano::audio
