// The desktop's live MIDI: a port named "cgapiano" on JACK when a JACK server runs, otherwise on
// the ALSA sequencer. A thread of its own opens it (a JACK client takes some 80 ms to open, which
// the piano should not wait for), wakes the host when messages come, and when the JACK server
// goes away lets every note go and looks for it again every LOOK_AGAIN, as for a lost audio device.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/midi/midi_queue.h"

namespace cgapiano::midi {

class JackMidi;
class AlsaMidi;

class LiveMidi {
 public:
  static constexpr std::chrono::seconds LOOK_AGAIN{2};

  explicit LiveMidi(MidiQueue& queue);
  ~LiveMidi();  // stops the thread and closes the port
  LiveMidi(const LiveMidi&) = delete;
  LiveMidi& operator=(const LiveMidi&) = delete;

  // Starts the thread. `wake` is called from it when there is something to take from the queue;
  // it must make the host's wait for events return.
  void start(std::function<void()> wake);

  // One try at opening, on the calling thread: JACK, else the ALSA sequencer. False when no MIDI
  // system answers: then nothing was printed and nothing is open.
  bool open();
  // "jack" or "alsa" once open.
  const std::string& system() const { return system_; }

 private:
  void run();
  // Waits for a post or the timeout; true when posted.
  bool wait(std::chrono::nanoseconds timeout);

  MidiQueue& queue_;
  std::function<void()> wake_;
  sem_t signal_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<JackMidi> jack_;
  std::unique_ptr<AlsaMidi> alsa_;
  std::string system_;
  std::thread thread_;  // the only user of the fields above, once started
};

}  // namespace cgapiano::midi
