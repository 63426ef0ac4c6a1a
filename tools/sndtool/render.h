// A tune as the piano sounds it, rendered to samples by the desktop host's speaker renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tools/sndtool/snd.h"
#include "tools/sndtool/timeline.h"

namespace cgapiano::sndtool {

// Samples from machine time 0 up to the timeline's end.
std::uint64_t rendered_length(const Timeline& timeline, int sample_rate);

// Renders the timeline block by block into `sink`, so a long tune needs little memory; stops
// early, returning false, when the sink does.
using SampleSink = std::function<bool(std::span<const std::int16_t>)>;
bool render_timeline(const Timeline& timeline, int sample_rate, const SampleSink& sink);

// play_records and render_timeline, all samples at once.
std::vector<std::int16_t> render_samples(const std::vector<Record>& records, int sample_rate);

}  // namespace cgapiano::sndtool
