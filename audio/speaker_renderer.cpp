#include "audio/speaker_renderer.h"

#include <algorithm>

#include "pc/timer.h"

namespace cgapiano::audio {

namespace {
// Keeps at most one edge of each kind per sample, which the edge search below relies on.
constexpr double MAX_CYCLES_PER_SAMPLE = 0.45;

// The two-sample polynomial band-limited step: what a unit step at fraction `d` (0 < d <= 1)
// past sample t owes to sample t (before) and to sample t + 1 (after).
double blep_before(double d) {
  return (1.0 - d) * (1.0 - d) * 0.5;
}
double blep_after(double d) {
  return -d * d * 0.5;
}
}  // namespace

double audible_frequency(std::uint32_t divisor, unsigned sample_rate) {
  if (divisor == 0) return 0.0;
  const double f = static_cast<double>(pc::TIMER_HZ) / divisor;
  if (f > MAX_AUDIBLE_HZ || f >= MAX_CYCLES_PER_SAMPLE * sample_rate) return 0.0;
  return f;
}

std::uint64_t sample_of(std::uint64_t ns, unsigned sample_rate) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * sample_rate + 500000000u;
  return static_cast<std::uint64_t>(scaled / 1000000000u);
}

SpeakerRenderer::SpeakerRenderer(unsigned sample_rate) : rate_(sample_rate) {}

bool SpeakerRenderer::schedule(std::uint64_t sample, std::uint32_t divisor) {
  if (count_ == CAPACITY) return false;
  const std::uint64_t earliest = std::max(position_, last_scheduled_);
  if (sample < earliest) {
    sample = earliest;
    ++late_;
  }
  last_scheduled_ = sample;
  ring_[(head_ + count_) % CAPACITY] = {sample, divisor};
  ++count_;
  return true;
}

// A change exactly at the current sample: a step there owes half its height back to this sample.
void SpeakerRenderer::apply(std::uint32_t divisor) {
  const double f = audible_frequency(divisor, rate_);
  if (f == 0.0) {
    if (sounding_) carry_ += value() * 0.5;  // step of -value()
    sounding_ = false;
    return;
  }
  increment_ = f / rate_;
  if (!sounding_) {
    // The timer restarts its count: the output goes high at once.
    sounding_ = true;
    phase_ = 0.0;
    carry_ -= LEVEL * 0.5;
  }
}

void SpeakerRenderer::keep_point() {
  points_[points_kept_ % POINTS] = {position_, applied_, sounding_, phase_, increment_, carry_};
  ++points_kept_;
}

std::uint64_t SpeakerRenderer::rewind(std::uint64_t sample, std::uint64_t earliest) {
  if (sample >= position_) return position_;
  const std::uint64_t oldest = points_kept_ > POINTS ? points_kept_ - POINTS : 0;
  const Point* back = nullptr;
  for (std::uint64_t k = points_kept_; k > oldest; --k) {
    const Point& p = points_[(k - 1) % POINTS];
    if (p.position < earliest) break;
    back = &p;
    if (p.position <= sample) break;
  }
  // The changes applied since must still be in the ring, behind those waiting.
  if (!back || back->position >= position_ || count_ + (applied_ - back->applied) > CAPACITY)
    return position_;
  const auto taken_up = static_cast<std::size_t>(applied_ - back->applied);
  head_ = (head_ + CAPACITY - taken_up) % CAPACITY;
  count_ += taken_up;
  applied_ = back->applied;
  position_ = back->position;
  sounding_ = back->sounding;
  phase_ = back->phase;
  increment_ = back->increment;
  carry_ = back->carry;
  // Points past the one gone back to describe a past that is no longer to come.
  while (points_kept_ > 0 && points_[(points_kept_ - 1) % POINTS].position >= position_)
    --points_kept_;
  return position_;
}

void SpeakerRenderer::render(float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, ++position_) {
    if (position_ % GRAIN == 0) keep_point();
    while (count_ > 0 && ring_[head_].sample <= position_) {
      apply(ring_[head_].divisor);
      head_ = (head_ + 1) % CAPACITY;
      --count_;
      ++applied_;
    }
    double v = value() + carry_;
    carry_ = 0.0;
    if (sounding_) {
      // Edges between this sample and the next: the fall at half a cycle, the rise at a full one.
      double next = phase_ + increment_;
      if (phase_ < 0.5 && next >= 0.5) {
        const double d = (0.5 - phase_) / increment_;
        v += -2.0 * LEVEL * blep_before(d);
        carry_ += -2.0 * LEVEL * blep_after(d);
      } else if (next >= 1.0) {
        const double d = (1.0 - phase_) / increment_;
        v += 2.0 * LEVEL * blep_before(d);
        carry_ += 2.0 * LEVEL * blep_after(d);
        next -= 1.0;
      }
      phase_ = next;
    }
    out[i] = static_cast<float>(v);
  }
}

std::vector<float> render_timeline(std::span<const pc::SpeakerChange> changes, unsigned sample_rate,
                                   std::uint64_t end_ns) {
  const std::uint64_t total = sample_of(end_ns, sample_rate);
  std::vector<float> out(total);
  SpeakerRenderer r(sample_rate);
  std::size_t next = 0;
  constexpr std::uint64_t BLOCK = 256;
  while (r.position() < total) {
    const std::uint64_t block_end = std::min(total, r.position() + BLOCK);
    while (next < changes.size() && r.pending() < SpeakerRenderer::CAPACITY &&
           sample_of(changes[next].at, sample_rate) < block_end) {
      r.schedule(sample_of(changes[next].at, sample_rate), changes[next].divisor);
      ++next;
    }
    r.render(out.data() + r.position(), static_cast<std::size_t>(block_end - r.position()));
  }
  return out;
}

}  // namespace cgapiano::audio
