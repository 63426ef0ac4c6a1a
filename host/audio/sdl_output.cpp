// The speaker through SDL's audio drivers: SDL's thread calls for a buffer at a time and says
// nothing of what the device holds, so the stream ties the clocks by the pace of its calls.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "host/audio/device_buffer.h"
#include "host/audio/output.h"

namespace cgapiano::out {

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
    {"disk", 256, false},       {"dummy", 256, false},
};
constexpr int DEFAULT_FRAMES = 512;

constexpr int MIN_RATE = 8000, MAX_RATE = 384000;
constexpr int MAX_CHANNELS = 8;
// A device that has asked for nothing this long is gone, whether or not its driver says so
// (SDL's PipeWire driver says nothing when the server is restarted under it).
constexpr auto STALL_LIMIT = std::chrono::seconds(1);

const DriverFrames* driver_row(const char* name) {
  const std::string_view driver = name ? name : "";
  for (const DriverFrames& d : DRIVER_FRAMES)
    if (d.driver == driver) return &d;
  return nullptr;
}

// Whether a device's choice can be rendered: float samples, a sane rate, channels and size.
bool usable(const SDL_AudioSpec& got) {
  return got.format == AUDIO_F32SYS && got.freq >= MIN_RATE && got.freq <= MAX_RATE &&
         got.channels >= 1 && got.channels <= MAX_CHANNELS && got.samples > 0;
}

std::int64_t ticks_now() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

class SdlOutput final : public Output {
 public:
  ~SdlOutput() override { close(std::chrono::milliseconds(0)); }

  Opened open(const Want& want, Feed& feed, Got& got, std::string& why) override {
    feed_ = &feed;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = SDL_GetError();
      return Opened::ABSENT;
    }
    inited_ = true;
    // SDL's drivers log their failures ("ALSA write failed"); the program says the one that
    // matters, that the device went away, in a line of its own.
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_LOG_PRIORITY_CRITICAL);
    const DriverFrames* row = driver_row(SDL_GetCurrentAudioDriver());
    SDL_AudioSpec asked{};
    asked.freq = static_cast<int>(want.rate);
    asked.format = AUDIO_F32SYS;
    asked.channels = 1;
    asked.samples = static_cast<Uint16>(
        std::clamp(std::max(want.frames, row ? row->frames : DEFAULT_FRAMES), 1, 32768));
    asked.callback = &SdlOutput::callback;
    asked.userdata = this;
    // The buffer's size and the sample format stay as asked (SDL converts), so the callback is
    // handed what it was opened for; rate and channels are the device's, rendered for directly.
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &asked, &spec_,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0 || !usable(spec_)) {
      why = device_ == 0 ? SDL_GetError() : "the device chose a format that cannot be played";
      close(std::chrono::milliseconds(0));
      return Opened::ABSENT;
    }
    got = Got{};
    got.rate = static_cast<unsigned>(spec_.freq);
    got.channels = spec_.channels;
    got.period = spec_.samples;
    got.latency = spec_.samples;
    got.size = spec_.samples;
    got.may_run_dry = !row || row->may_run_dry;
    return Opened::OK;
  }

  void start() override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  }

  bool lost() override {
    if (device_ == 0) return false;
    // SDL marks a device its driver lost as stopped.
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) return true;
    const std::int64_t heard = last_call_.load(std::memory_order_relaxed);
    return heard != 0 &&
           ticks_now() - heard >
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(STALL_LIMIT).count();
  }

  void close(std::chrono::milliseconds) override {
    // SDL's own close lets the device play out what it was given; its thread has ended on return.
    if (device_ == 0 && !inited_) return;
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    inited_ = false;
  }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    static_cast<SdlOutput*>(self)->fill(stream, len);
  }

  void fill(Uint8* stream, int len) {
    if (len <= 0) return;
    last_call_.store(ticks_now(), std::memory_order_relaxed);
    fill_device_buffer(*feed_, stream, len, spec_.channels);
  }

  Feed* feed_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  bool inited_ = false;  // SDL's audio was started by open(), and is stopped by close()
  SDL_AudioSpec spec_{};
  std::atomic<std::int64_t> last_call_{0};  // the callback's, read by lost()
};

}  // namespace

extern const OutputRow SDL_OUTPUT;
const OutputRow SDL_OUTPUT = {"sdl", "*", [] { return std::unique_ptr<Output>(new SdlOutput); }};

}  // namespace cgapiano::out
