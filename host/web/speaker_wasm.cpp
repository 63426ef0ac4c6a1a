// The speaker renderer for the page's audio thread: a WebAssembly module of its own, with no
// runtime, that speaker-worklet.js instantiates. It is the renderer the desktop and sndtool use,
// so the page sounds the same, sample for sample.
#include <cstdint>
#include <new>

#include "audio/speaker_renderer.h"

namespace {

using cgapiano::audio::SpeakerRenderer;

// The audio thread asks for one render quantum at a time; this holds a few.
constexpr int BLOCK_MOST = 1024;

// Placed by speaker_start: the module has no constructors to run.
alignas(SpeakerRenderer) unsigned char storage[sizeof(SpeakerRenderer)];
SpeakerRenderer* renderer = nullptr;
float block[BLOCK_MOST];

}  // namespace

extern "C" {

// A fresh renderer at `rate` samples a second, at sample 0.
__attribute__((used)) int speaker_start(unsigned rate) {
  if (rate == 0) return 0;
  if (renderer) renderer->~SpeakerRenderer();
  renderer = new (storage) SpeakerRenderer(rate);
  return 1;
}

// A change of the speaker at `sample` of the renderer's clock: 1 if queued, 0 if not.
__attribute__((used)) int speaker_schedule(double sample, unsigned divisor) {
  if (!renderer || !(sample >= 0 && sample < 1e18) || divisor > 65536) return 0;
  return renderer->schedule(static_cast<std::uint64_t>(sample), divisor) ? 1 : 0;
}

// Renders the next `n` samples (at most BLOCK_MOST) and returns where they are, or null.
__attribute__((used)) float* speaker_render(int n) {
  if (!renderer || n <= 0 || n > BLOCK_MOST) return nullptr;
  renderer->render(block, static_cast<std::size_t>(n));
  return block;
}

__attribute__((used)) double speaker_position() {
  return renderer ? static_cast<double>(renderer->position()) : 0;
}

}  // extern "C"
