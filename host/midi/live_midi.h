// The desktop's MIDI input: a port named "cgapiano" on JACK when a JACK server runs, otherwise
// on the ALSA sequencer, connected to the hardware sources present at start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/midi/midi_queue.h"

class RtMidiIn;

namespace cgapiano::midi {

class LiveMidi {
 public:
  LiveMidi();
  ~LiveMidi();
  LiveMidi(const LiveMidi&) = delete;
  LiveMidi& operator=(const LiveMidi&) = delete;

  // Opens the port; messages go into `queue` and `wake` is called, both from the library's
  // thread. False when no MIDI system answers: then nothing was printed and nothing is open.
  bool open(MidiQueue& queue, std::function<void()> wake);

  // "jack" or "alsa" once open, with the sources it connected to.
  const std::string& system() const { return system_; }
  const std::vector<std::string>& sources() const { return sources_; }

 private:
  bool open_with(int api, const std::vector<std::string>& hardware);
  static void on_message(double, std::vector<unsigned char>* message, void* self);

  std::vector<std::unique_ptr<RtMidiIn>> ports_;
  MidiQueue* queue_ = nullptr;
  std::function<void()> wake_;
  std::string system_;
  std::vector<std::string> sources_;
};

}  // namespace cgapiano::midi
