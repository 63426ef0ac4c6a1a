// What the desktop host holds for MIDI: the live port, the messages it passes across threads, and
// their way into the host's input. Without a MIDI system it does nothing, silently.
#pragma once

#include <functional>

#include "host/input/input_feed.h"
#include "host/midi/live_midi.h"
#include "host/midi/midi_queue.h"

namespace cgapiano::midi {

class DesktopMidi {
 public:
  // Opens the port on a thread of its own; `wake` is called from there when messages come, and
  // must make the host's wait for events return.
  void start(std::function<void()> wake) { live_.start(std::move(wake)); }

  // From the host's service and idle: the messages that came, into `feed`; true when any did.
  bool deliver(InputFeed& feed) {
    return queue_.take([&](const Message& m) { feed.midi(m.bytes.data(), m.size); },
                       [&] { feed.midi_lost(); });
  }

 private:
  MidiQueue queue_;
  LiveMidi live_{queue_};  // after the queue: stopped first, so nothing writes a queue that is gone
};

}  // namespace cgapiano::midi
