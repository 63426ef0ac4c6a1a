// The machine's speaker as a stream of samples for a device, with no device, thread or clock of
// its own: the host passes the machine's time in with each call. Changes cross from the machine's
// thread to the device's through a lock-free queue; each lands at its machine time plus a latency
// kept as small as the device allows, on the device's own sample clock.
//
// Threads: give(), played_all() and note_input() are the main thread's; start() and
// drop_waiting() are called while nothing pulls (by the thread that opens the device); pull()
// and grew() are the device's thread's, from start() on. Everything else is that thread's own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "audio/callback_pace.h"
#include "audio/input_probe.h"
#include "audio/latency_keeper.h"
#include "audio/pull.h"
#include "audio/speaker_renderer.h"
#include "audio/spsc_queue.h"
#include "pc/host.h"

namespace cgapiano::audio {

// Changes that may wait between the machine and the device: opening a device takes a second or
// two at most, and the busiest tune makes a few hundred changes in that; a device stalled longer
// fills it, and give() then says so.
inline constexpr std::size_t QUEUE_SIZE = 8192;

class SpeakerStream {
 public:
  // The device, as its output opened it.
  struct Format {
    unsigned rate = 0;
    int channels = 1;
    int period = 0;             // frames between pulls, about
    std::int64_t latency = 0;   // frames a change waits after the sample being heard
    std::int64_t jitter = -1;   // frames the pulls' timing may be off by; -1: not known
    bool says_held = false;     // pulls say what the device holds (else their pace is watched)
    bool takes_back = false;    // a pull may write over what the device holds
    bool may_run_dry = true;    // a late pull means sound was missed
    bool can_rest = false;      // rests after a long silence, and is woken by give()
    double rest_after_s = 2.0;  // of silence, before it rests: what waking costs is far less
  };
  enum class Start {
    FIRST,  // opened beside the machine's start: changes made meanwhile come whole, a little late
    AGAIN,  // opened again while the machine played on (after a loss): what was made meanwhile
            // starts as soon as it can, and every change after it at its own time
    GROWN,  // the same, the device swapped for a larger one with no loss: the sound goes on
  };

  // Main thread ---------------------------------------------------------------------------------
  enum class Given { QUEUED, WAKE, FULL };
  // The speaker changes at machine time `at` (divisor 0: off). WAKE: the device rests and must
  // be woken; FULL: the queue is full (the device has stalled), and the change is not taken.
  Given give(pc::Nanos at, std::uint32_t divisor);
  // Whether every change given so far has been rendered past.
  bool played_all() const;
  // With probes on: input that should start a tone came at machine time `at`.
  void note_input(pc::Nanos at) { probe_.note_input(at); }

  // While nothing pulls -------------------------------------------------------------------------
  // Ready for a device opened with `format`. Changes made before `since` are let go.
  void start(const Format& format, Start how, pc::Nanos since = 0);
  // Nothing will pull for a while: what waits is let go, as it would sound late.
  void drop_waiting();

  // The device's thread -------------------------------------------------------------------------
  // Writes at least `pull.frames` new frames, at machine time `now`, into `out` with room for
  // `room` frames.
  Pulled pull(pc::Nanos now, const Pull& pull, float* out, int room);
  // The sample the next pull begins at, on the stream's own clock.
  std::uint64_t position() const { return renderer_ ? renderer_->position() : 0; }
  // The speaker is off and no change waits in what was rendered: a device may be swapped here.
  bool silent() const { return renderer_ && !renderer_->sounding() && renderer_->pending() == 0; }
  // The device was grown in place, and changes land `frames` later for it from now on.
  void grew(int frames);
  // The host's reading of the clocks moved (a page's audio clock stood still while suspended):
  // the clocks are tied afresh at the next pull that says the device began to play.
  void retie();
  // Each change as it is placed: the sample it was meant for and the one it takes effect at
  // (later when it came late). For a host that reports where changes landed; one at most.
  using Placed = void (*)(void* user, std::uint64_t wanted, std::uint64_t sample);
  void watch_placements(Placed placed, void* user) { placed_ = {placed, user}; }
  // What the device's thread may say, once each, after a pull.
  struct News {
    bool fell_behind = false;  // a change came too late for its place: later from now on
    double latency_ms = 0;
    bool probed = false;  // with probes: the tone after an input went to the device
    double input_to_sample_ms = 0;
  };
  News news();
  // Times a device ran dry, over every device since the start.
  std::uint64_t dry_runs() const { return dry_runs_; }
  // Changes placed late, over every device since the start.
  std::uint64_t late_changes() const {
    return late_before_ + (renderer_ ? renderer_->late_changes() : 0);
  }
  // Whether input is timed to the tone it starts (News::probed); set before any pull.
  void set_probes(bool on) { probe_.on = on; }
  bool probes() const { return probe_.on; }

 private:
  int write_over(pc::Nanos now, float* out, int room);
  std::int64_t behind(const SpeakerChange& first, double offset, std::uint64_t floor);
  std::uint64_t rewind_floor(std::int64_t heard, int room) const;
  void take_changes(double offset, std::uint64_t floor);
  void render_into(float* out, int frames);
  void keep_latency();
  bool rest_after(int frames);
  void probe(pc::Nanos now, int frames);

  // Handed across: main thread to device thread.
  SpscQueue<SpeakerChange, QUEUE_SIZE> queue_;
  std::uint64_t given_ = 0;               // main thread's
  std::atomic<std::uint64_t> played_{0};  // device thread's, read by the main thread
  std::atomic<bool> resting_{false};      // set by the device thread, taken by either
  InputProbe probe_;                      // note_input() the main thread's, the rest the device's

  // The device thread's own from start() on.
  Format format_;
  std::optional<SpeakerRenderer> renderer_;
  std::optional<LatencyKeeper> keeper_;
  CallbackPace pace_;
  struct Tie {
    bool to_first = false;           // the first change after a (re)start has been placed
    bool again = false;              // opened again: that first change shifts, not the latency
    bool began = false;              // the device said it began to play
    std::uint64_t playing_from = 0;  // it plays once the sample heard is past this
    std::uint64_t dry_seen = 0;
    bool rested = false;      // it was told to rest
    std::int64_t silent = 0;  // frames of silence since the last sound
  } tie_;
  struct Late {
    std::int64_t base = 0;    // the device's own latency and the margin for its jitter
    std::int64_t margin = 0;  // grown each time a change came too late for its place
    std::uint64_t seen = 0;   // late changes seen in the renderer
  } late_;
  struct Last {
    bool off = true;  // the last change silenced the speaker
    pc::Nanos at = 0;
    std::int64_t placed = 0;
    std::uint32_t divisor = 0;
  } last_;
  std::uint64_t taken_ = 0;        // changes taken from the queue, over every device
  std::uint64_t late_before_ = 0;  // late changes of the renderers before this one
  std::uint64_t dry_runs_ = 0;
  News news_;
  bool said_late_ = false;
  std::array<float, 1024> mono_{};  // rendered before it is spread over the channels
  struct {
    Placed said = nullptr;
    void* user = nullptr;
  } placed_;
};

}  // namespace cgapiano::audio
