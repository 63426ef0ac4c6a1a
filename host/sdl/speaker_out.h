// The machine's speaker on the host's audio device: changes cross to the audio thread through a
// lock-free queue, and the callback renders them, each at its machine time plus a latency kept
// as small as the device allows. The device opens beside the program's start, and may go away
// and come back while it runs; without one the piano plays silently.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/latency_keeper.h"
#include "audio/speaker_renderer.h"
#include "host/sdl/pulse_output.h"
#include "host/sdl/spsc_queue.h"
#include "pc/host.h"

namespace cgapiano::sdl {

using Clock = std::chrono::steady_clock;

class SpeakerOut {
 public:
  // `origin` is machine time 0 on the host's clock.
  explicit SpeakerOut(Clock::time_point origin, bool probes);
  // The machine is switched on at `origin` after all: the clocks are tied again at the next
  // buffer (before any change arrives).
  void set_origin(Clock::time_point origin);
  ~SpeakerOut();
  SpeakerOut(const SpeakerOut&) = delete;
  SpeakerOut& operator=(const SpeakerOut&) = delete;

  // Starts opening the default device and returns at once; changes made meanwhile wait for it.
  // Without one, says once on standard error that the piano plays silently.
  void open();
  // Lets the device play out what it was given, then closes it.
  void close();

  // Main thread: the speaker changes at machine time `at`.
  void change(pc::Nanos at, std::uint32_t divisor);

  // Main thread: SDL's news of audio devices added and removed.
  void device_event(const SDL_AudioDeviceEvent& e);

  // Main thread, with probes on: input that should start a tone arrived at machine time `at`.
  void note_input(pc::Nanos at) { probe_input_.store(at + 1, std::memory_order_relaxed); }

  // For a device that opened with `got`: renders into `stream` of `len` bytes, whatever its
  // length. This is the device's callback, open to tests that hand it odd lengths.
  void prepare(const SDL_AudioSpec& got);
  void fill_device_buffer(Uint8* stream, int len);
  // The same for a server that asks for `period` frames at a time and says how many it still
  // holds (`queued`) each time; changes then land `latency` frames after the sample it plays.
  // It is given more than it asks for, and a change between its requests writes over what it
  // holds (PulseOutput::Render).
  void prepare(unsigned rate, int period, std::int64_t latency);
  static int pulse_render(void* self, float* out, int room, const PulseOutput::Request& request,
                          int* back);

 private:
  enum class State { CLOSED, OPENING, OPEN, SILENT };

  static void SDLCALL callback(void* self, Uint8* stream, int len);
  void open_in_background();
  bool try_open(std::string& why);
  bool open_pulse(std::string& why);
  // Ready to render for an output that is not yet playing; the caller then says it is open.
  void prepare_for(unsigned rate, int channels, int period, std::int64_t latency);
  void prepare_spec(const SDL_AudioSpec& got);
  void close_device();
  void pause_when_idle(int frames);
  void grow_pulse_if_dry();
  void grow_if_dry();
  void lose_device();
  bool stalled() const;
  // `queued`: frames the device still holds ahead of these, or -1 when it does not say. With
  // `back`, a server that takes writes over what it holds: `out` has room for `room` frames,
  // and the frames written in all are returned, the first `*back` of them in place of the last
  // ones written before.
  int fill(float* out, int frames, int queued = -1, int room = 0, int* back = nullptr);
  // Between a server's requests: a change already in the queue is written over what it holds.
  int write_over(float* out, int room);
  // How many samples after its place the first change waiting can land, going back to `floor`
  // at most (NO_REWIND: not at all).
  std::int64_t behind(const audio::TimedChange& first, double offset, std::uint64_t floor);
  // The earliest sample a change may be written at, `heard` being the sample heard now, going
  // back at most `room` frames.
  std::uint64_t rewind_floor(std::int64_t heard, int room) const;
  // Places the changes waiting; where `rewind_floor` allows, going back over what was rendered.
  void take_changes(pc::Nanos now, double offset, std::uint64_t rewind_floor = ~std::uint64_t{0});
  void render_into(float* out, int frames);
  bool settled(Clock::rep wall);
  void keep_latency();
  void probe(pc::Nanos now, int frames);

  std::atomic<Clock::rep> origin_;
  Clock::rep mapped_origin_ = 0;
  bool probes_;
  std::atomic<State> state_{State::CLOSED};
  std::mutex device_lock_;  // device_ and pulse_, between the main and the opening thread
  std::thread opener_;
  SDL_AudioDeviceID device_ = 0;
  // Or straight to a PulseAudio server, which says how much it holds.
  std::unique_ptr<PulseOutput> pulse_;
  bool pulse_writes_over_ = false;
  int pulse_size_ = 0;         // what it was asked for at a time, or to keep
  bool server_plays_ = false;  // it said it began to play what it was given
  std::uint64_t underflows_seen_ = 0;
  std::int64_t silent_frames_ = 0;
  bool paused_by_us_ = false;
  std::uint64_t playing_from_ = 0;  // the stream plays once the sample heard is past this
  bool said_dry_ = false;
  // Counted over every device opened, for the probes.
  std::uint64_t underflows_total_ = 0;
  std::uint64_t late_total_ = 0;
  int min_frames_ = 0;  // grown when the device ran dry, for the next opening
  std::atomic<int> dry_runs_{0};
  bool may_run_dry_ = false;
  std::atomic<Clock::rep> last_heard_{0};  // when the device last asked for sound
  int dry_runs_seen_ = 0;
  std::atomic<bool> lost_{false};  // the device went away: said once, looked for again
  // The opening thread, while it looks for a device gone away; SDL's news of one added, or the
  // end, wakes it.
  std::atomic<bool> looking_{false};
  std::mutex look_lock_;
  std::condition_variable look_again_;
  bool look_now_ = false;
  bool stop_looking_ = false;
  SDL_AudioSpec spec_{};
  std::unique_ptr<audio::SpeakerRenderer> renderer_;
  SpscQueue<audio::TimedChange, 8192> queue_;
  std::vector<float> mono_;

  // Audio thread: a change at machine time t is rendered at sample_of(t) plus the keeper's
  // offset, its latency after the sample being rendered when it happened.
  std::unique_ptr<audio::LatencyKeeper> keeper_;
  std::int64_t base_latency_ = 0;
  std::int64_t margin_ = 0;  // grown each time a change came too late for its place
  bool said_late_ = false;
  std::uint64_t late_seen_ = 0;
  bool last_divisor_is_off_ = true;
  pc::Nanos last_at_ns_ = 0;
  std::int64_t last_placed_ = 0;
  // The device runs at an even pace: changes are placed only then, so that a stall while it
  // starts (PulseAudio's first buffer waits for the stream) cuts no note.
  int callbacks_ = 0;
  Clock::rep last_callback_ = 0;
  std::array<Clock::rep, 3> gaps_{};  // between the last few callbacks
  bool steady_ = false;
  bool tied_to_first_ = false;
  std::atomic<bool> reopened_{false};  // opened again while the machine plays on
  std::uint32_t last_divisor_ = 0;

  // Changes handed over (main thread), taken from the queue and rendered past (audio thread).
  std::uint64_t given_ = 0;
  std::uint64_t taken_ = 0;
  std::atomic<std::uint64_t> played_{0};

  // Probes: when the input came, where its tone starts.
  std::atomic<pc::Nanos> probe_input_{0};
  pc::Nanos probe_from_ = 0;
  std::int64_t probe_sample_ = -1;
};

}  // namespace cgapiano::sdl
