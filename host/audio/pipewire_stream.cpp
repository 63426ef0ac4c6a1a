// The PipeWire output's dealings with the library outside its cycle, and the arithmetic of what
// the graph holds.
#include "host/audio/pipewire_stream.h"

#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "host/audio/pipewire_output.h"

namespace cgapiano::out::pipewire {

namespace {
constexpr unsigned MIN_RATE = 8000, MAX_RATE = 384000;
}  // namespace

std::string node_latency(int frames, unsigned rate) {
  return std::to_string(std::max(frames, 1)) + "/" + std::to_string(rate);
}

int device_frames(const Report& r, unsigned rate) {
  if (r.num == 0 || r.denom == 0 || rate == 0) return -1;
  const double delay = std::max(0.0, static_cast<double>(r.delay) * r.num / r.denom * rate);
  const double frames = delay + static_cast<double>(r.queued) + static_cast<double>(r.buffered);
  return static_cast<int>(std::lround(std::min(frames, 1e9)));
}

int frames_into_cycle(const Report& r, unsigned rate, std::int64_t now_ns) {
  if (r.denom == 0 || now_ns <= r.now_ns) return 0;
  const double seconds = static_cast<double>(now_ns - r.now_ns) * 1e-9;
  return static_cast<int>(std::lround(std::min(seconds * rate, 1e9)));
}

// PipeWire's library says why it cannot connect on standard error, as a warning; the program
// says it in a line of its own. A log level the user set is kept.
void start_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    pw_init(nullptr, nullptr);
    const char* debug = std::getenv("PIPEWIRE_DEBUG");
    if (!debug || !*debug) pw_log_set_level(SPA_LOG_LEVEL_NONE);
  });
}

pw_stream* new_stream(pw_core* core, const std::string& latency) {
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
      PW_KEY_APP_NAME, "cgapiano", PW_KEY_APP_ICON_NAME, "cgapiano", PW_KEY_NODE_NAME, "cgapiano",
      PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
  return props ? pw_stream_new(core, "speaker", props) : nullptr;
}

// Mono: the stream spreads it over the device's channels. No rate: nothing is resampled.
const spa_pod* mono_format(std::uint8_t* pod, std::uint32_t size) {
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, pod, size);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.channels = 1;
  info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

// What the graph settled on is checked, not taken for what was asked.
unsigned played_rate(const spa_pod* format) {
  spa_audio_info_raw info{};
  const bool ok = format && spa_format_audio_raw_parse(format, &info) >= 0 &&
                  info.format == SPA_AUDIO_FORMAT_F32 && info.channels == 1 &&
                  info.rate >= MIN_RATE && info.rate <= MAX_RATE;
  return ok ? info.rate : 0;
}

}  // namespace cgapiano::out::pipewire
