// The machine's speaker on the first output in the table that opens: opened beside the
// program's start, looked for again after a loss, grown after running dry, each said once on
// standard error (host/audio/life_cycle has the decisions). Without one the piano plays silently.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/speaker_stream.h"
#include "audio/spsc_queue.h"
#include "host/audio/life_cycle.h"
#include "host/audio/machine_clock.h"
#include "host/audio/output.h"
#include "pc/host.h"

namespace cgapiano::out {

// The stream's terms for the device an output opened.
audio::SpeakerStream::Format stream_format(const Got& got);

class Speaker final {
 public:
  explicit Speaker(bool probes);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Main thread, as every call here. Starts opening an output and returns at once; what the
  // machine plays meanwhile waits for it, whole. Machine time is `clock`'s.
  void open(const MachineClock& clock);
  // The speaker changes at machine time `at` (divisor 0: off).
  void change(pc::Nanos at, std::uint32_t divisor);
  // With probes on: input that should start a tone came at machine time `at`.
  void note_input(pc::Nanos at) { stream_->note_input(at); }
  // Says on standard error what the output's thread found since last asked (falling behind,
  // running dry, probes); the main loop asks often.
  void tell();
  // Lets the output play out what it was given, then closes it.
  void close();

 private:
  // OPENING: the opening thread looks for an output. GROWING: the output open plays on while a
  // larger one is opened beside it, which takes over in a silence.
  enum class State { CLOSED, OPENING, OPEN, GROWING, SILENT };
  struct Device;
  using Start = audio::SpeakerStream::Start;
  // What the opening thread does, after closing the old device it is given, if any: look for an
  // output until one opens; open a larger one beside the device playing; open a larger one in
  // the place of the old; nothing more.
  enum class Job { LOOK, GROW, REPLACE, RETIRE };

  audio::Pulled pull(Device& device, const audio::Pull& pull, float* out, int room);
  void ran_dry(Device& device);
  void start_thread(Job job, unsigned id, std::unique_ptr<Device> old = nullptr);
  void look_in_background(unsigned id, bool replacing);
  void grow_beside(unsigned id);
  std::unique_ptr<Device> open_first(unsigned id, Opened& opened, std::string& why);
  bool wait_for(pc::Nanos at);
  void check_device();
  void lose();
  void take_successor();

  // Set by open(), read by every thread after.
  MachineClock clock_;
  std::vector<const OutputRow*> rows_;
  const std::unique_ptr<audio::SpeakerStream> stream_;
  std::atomic<State> state_{State::CLOSED};
  // The device whose pulls go to the stream (any other's pulls are silence), by its id; 0 for
  // none. Set before a device starts, or by the owner's own pull when it hands over to the
  // `successor_` in a silence.
  std::atomic<unsigned> owner_{0};
  std::atomic<unsigned> successor_{0};  // published by the opening thread once it runs
  std::atomic<int> reopen_frames_{0};   // set by the owner's thread: open one this large
  std::atomic<bool> said_dry_{false};
  // From the owner's thread to the main thread, which says them (see tell()).
  struct Notice {
    enum Kind { FELL_BEHIND, PROBED, RAN_DRY } kind = FELL_BEHIND;
    double ms = 0;
    int frames = 0;
    double latency_ms = 0;
    std::uint64_t late = 0;  // changes placed late so far
  };
  audio::SpscQueue<Notice, 64> notices_;
  // The device open: the opening thread's until it says OPEN, then the main thread's.
  std::unique_ptr<Device> device_;
  // A larger one beside it: the opening thread's until `successor_` names it.
  std::unique_ptr<Device> successor_device_;
  // The main thread's and, while it runs alone, the opening thread's.
  std::thread opener_;
  LifeCycle life_;
  unsigned last_id_ = 0;
  int frames_ = 0;  // buffer the next opening asks for at least
  // The opening thread waits on these between looks for an output.
  std::mutex look_lock_;
  std::condition_variable look_again_;
  bool stop_looking_ = false;
};

}  // namespace cgapiano::out
