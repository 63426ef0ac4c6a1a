// The machine's speaker on the first output in the table that opens: opened beside the
// program's start, looked for again after a loss, grown after running dry, each said once on
// standard error. Without one the piano plays silently.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/speaker_stream.h"
#include "host/audio/machine_clock.h"
#include "host/audio/output.h"
#include "pc/host.h"

namespace cgapiano::out {

class Speaker final : private Feed {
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
  // Lets the output play out what it was given, then closes it.
  void close();

 private:
  enum class State { CLOSED, OPENING, OPEN, SILENT };
  using Start = audio::SpeakerStream::Start;

  audio::Pulled pull(const audio::Pull& pull, float* out, int room) override;
  void ran_dry();
  void start_opening(Start how, std::unique_ptr<Output> old);
  void open_in_background(Start how, std::unique_ptr<Output> old);
  Opened open_first(std::unique_ptr<Output>& out, Got& got, std::string& why);
  void lose();

  // Set by open(), read by every thread after.
  MachineClock clock_;
  std::vector<const OutputRow*> rows_;
  const std::unique_ptr<audio::SpeakerStream> stream_;
  std::atomic<State> state_{State::CLOSED};
  // The opening thread's while OPENING (and while nothing pulls: `pulling_`, `got_`, `size_`),
  // the main thread's once OPEN is seen.
  std::unique_ptr<Output> output_;
  Got got_;
  // The output thread's: the output pulling, and the buffer a growth multiplies.
  Output* pulling_ = nullptr;
  int size_ = 0;
  std::atomic<int> reopen_frames_{0};  // set by the output thread: open again this large
  std::atomic<bool> said_dry_{false};
  // The main thread's.
  std::thread opener_;
  bool lost_ = false;
  int frames_ = 0;  // buffer the next opening asks for at least
  // The opening thread waits on these between looks for an output.
  std::mutex look_lock_;
  std::condition_variable look_again_;
  bool stop_looking_ = false;
};

}  // namespace cgapiano::out
