// The desktop's MIDI input on the ALSA sequencer, where no JACK server runs: a port "cgapiano"
// through RtMidi, connected to the hardware sources present when it opens.
#pragma once

#include <semaphore.h>

#include <memory>
#include <mutex>
#include <vector>

#include "host/midi/midi_queue.h"

class RtMidiIn;

namespace cgapiano::midi {

class AlsaMidi {
 public:
  AlsaMidi();
  ~AlsaMidi();
  AlsaMidi(const AlsaMidi&) = delete;
  AlsaMidi& operator=(const AlsaMidi&) = delete;

  // Messages go into `queue` and `signal` is posted, from RtMidi's thread. False, with nothing
  // open and nothing printed, when there is no sequencer.
  bool open(MidiQueue& queue, sem_t& signal);

 private:
  static void on_message(double, std::vector<unsigned char>* message, void* self);

  std::vector<std::unique_ptr<RtMidiIn>> ports_;
  MidiQueue* queue_ = nullptr;
  sem_t* signal_ = nullptr;
  std::mutex writing_;  // each port has a thread of its own, and the queue takes one writer
};

}  // namespace cgapiano::midi
