// Opening the host's audio output for the speaker: the buffer each driver keeps, a check of what
// the device chose, and no library noise on standard error.
#pragma once

#include <SDL.h>

#include <string>
#include <string_view>

namespace cgapiano::sdl {

inline constexpr int OUTPUT_RATE = 48000;

// Frames a buffer for a driver: what its server keeps without running dry, as small as that.
int frames_for(std::string_view driver);

// Whether a late buffer on this driver means its output ran dry: not for SDL's file-writing and
// silent drivers, which only pace themselves (and a file opened again starts afresh).
bool may_run_dry(std::string_view driver);

// Whether a device's choice can be rendered: float samples, a sane rate, channels and size.
bool usable(const SDL_AudioSpec& got);

// Starts SDL's audio and opens the default output with `callback`, with buffers of at least
// `min_frames`; on success fills `got`. On failure returns 0 and puts the reason in `why`. The
// audio libraries' own complaints are kept off standard error.
SDL_AudioDeviceID open_output(SDL_AudioCallback callback, void* userdata, int min_frames,
                              SDL_AudioSpec& got, std::string& why);

// Closes what open_output opened and stops SDL's audio.
void close_output(SDL_AudioDeviceID device);

}  // namespace cgapiano::sdl
