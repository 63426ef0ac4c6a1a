// What the desktop host holds for MIDI: the live port, the messages it passes across threads, and
// their way into the host's input. Without a MIDI system it does nothing, silently.
#pragma once

#include <functional>
#include <thread>

#include "host/input/input_feed.h"
#include "host/midi/live_midi.h"
#include "host/midi/midi_queue.h"

namespace cgapiano::midi {

class DesktopMidi {
 public:
  DesktopMidi() = default;
  ~DesktopMidi() {
    if (opener_.joinable()) opener_.join();
  }
  DesktopMidi(const DesktopMidi&) = delete;
  DesktopMidi& operator=(const DesktopMidi&) = delete;

  // Opens the port on a thread of its own, since a JACK client takes some 80 ms to open and the
  // piano should not wait for it. `wake` is called from the MIDI library's thread when a message
  // comes; it must make the host's wait for events return.
  void start(std::function<void()> wake) {
    opener_ = std::thread(
        [this, wake = std::move(wake)]() mutable { live_.open(queue_, std::move(wake)); });
  }

  // From the host's service and idle: the messages that came, into `feed`; true when any did.
  bool deliver(InputFeed& feed) {
    const std::vector<Message> messages = queue_.take();
    for (const Message& m : messages) feed.midi(m.bytes.data(), m.size);
    return !messages.empty();
  }

 private:
  MidiQueue queue_;
  LiveMidi live_;  // after the queue: closed first, so no message arrives into a queue that is gone
  std::thread opener_;  // the only user of live_ until it is joined
};

}  // namespace cgapiano::midi
