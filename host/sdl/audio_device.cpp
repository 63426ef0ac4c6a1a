#include "host/sdl/audio_device.h"

#include <dlfcn.h>

#include <algorithm>

namespace cgapiano::sdl {

namespace {

struct DriverFrames {
  std::string_view driver;
  int frames;
  bool may_run_dry;  // a server or card that plays on its own clock, not a paced file or nothing
};
// SDL asks a PulseAudio server (PipeWire's too) to hold one buffer in all, the server's own
// latency included: at 5 and 10 ms a server on a busy machine runs dry now and then, at 21 ms it
// did not; SDL's own PipeWire driver, which asks for the buffer as the graph's quantum, ran dry
// at 11 ms too. Drivers that pace themselves by the buffer keep time best with a power of two.
constexpr DriverFrames DRIVER_FRAMES[] = {
    {"pulseaudio", 1024, true}, {"pipewire", 1024, true}, {"alsa", 256, true},
    {"jack", 256, true},        {"disk", 256, false},     {"dummy", 256, false},
};
constexpr int DEFAULT_FRAMES = 512;

constexpr int MIN_RATE = 8000, MAX_RATE = 384000;
constexpr int MAX_CHANNELS = 8;

// ALSA's library prints its configuration errors itself, many lines of them when there is no
// sound card; SDL links it, so its handler is already loaded and can be told to keep quiet.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void keep_alsa_quiet() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&quiet_alsa);
  dlclose(alsa);
}

}  // namespace

int frames_for(std::string_view driver) {
  for (const DriverFrames& d : DRIVER_FRAMES)
    if (d.driver == driver) return d.frames;
  return DEFAULT_FRAMES;
}

bool may_run_dry(std::string_view driver) {
  for (const DriverFrames& d : DRIVER_FRAMES)
    if (d.driver == driver) return d.may_run_dry;
  return true;
}

bool usable(const SDL_AudioSpec& got) {
  return got.format == AUDIO_F32SYS && got.freq >= MIN_RATE && got.freq <= MAX_RATE &&
         got.channels >= 1 && got.channels <= MAX_CHANNELS && got.samples > 0;
}

SDL_AudioDeviceID open_output(SDL_AudioCallback callback, void* userdata, int min_frames,
                              SDL_AudioSpec& got, std::string& why) {
  keep_alsa_quiet();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return 0;
  }
  keep_alsa_quiet();
  const char* driver = SDL_GetCurrentAudioDriver();
  SDL_AudioSpec want{};
  want.freq = OUTPUT_RATE;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(std::max(min_frames, frames_for(driver ? driver : "")));
  want.callback = callback;
  want.userdata = userdata;
  // The buffer's size and the sample format stay as asked (SDL converts), so the callback is
  // handed what it was opened for; rate and channels are the device's, rendered for directly.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
      nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device != 0 && usable(got)) return device;
  why = device == 0 ? SDL_GetError() : "the device chose a format that cannot be played";
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return 0;
}

void close_output(SDL_AudioDeviceID device) {
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace cgapiano::sdl
