// What the PipeWire output says to the library apart from its cycle: the library started once,
// the stream's properties and the one format it offers, and the check of the format it was given.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <string>

namespace cgapiano::out::pipewire {

// Once for the whole program; the library's own warnings stay off standard error.
void start_library();

// A playback stream named for the piano that asks the graph for `latency` ("FRAMES/RATE");
// null when the library cannot make one.
pw_stream* new_stream(pw_core* core, const std::string& latency);

// Mono floats at the graph's own rate, built in `pod`; null if it does not fit.
const spa_pod* mono_format(std::uint8_t* pod, std::uint32_t size);

// The rate of the format the graph settled on, or 0 when it is not one that can be played.
unsigned played_rate(const spa_pod* format);

}  // namespace cgapiano::out::pipewire
