#include "host/midi/alsa_midi.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <string>

namespace cgapiano::midi {

namespace {

constexpr const char* NAME = "cgapiano";

// ALSA's library prints to standard error when there is no sequencer; the piano runs without
// MIDI then, and says nothing (ALSA's handler is the program's one, installed in main).
void quiet_rtmidi(RtMidiError::Type, const std::string&, void*) {}

bool sequencer_opens() {
  snd_seq_t* seq = nullptr;
  const bool opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) >= 0;
  if (opened) snd_seq_close(seq);
  return opened;
}

// ALSA lists its own routing clients among the sources; they are no instruments.
bool hardware(const std::string& name) {
  return name.rfind("Midi Through", 0) != 0 && name.rfind(NAME, 0) != 0;
}

}  // namespace

AlsaMidi::AlsaMidi() = default;
AlsaMidi::~AlsaMidi() = default;

bool AlsaMidi::open(MidiQueue& queue, sem_t& signal) {
  if (!sequencer_opens()) return false;
  queue_ = &queue;
  signal_ = &signal;
  try {
    auto own = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, NAME);
    own->setErrorCallback(quiet_rtmidi, nullptr);
    std::vector<unsigned> wanted;
    for (unsigned i = 0, n = own->getPortCount(); i < n; ++i)
      if (hardware(own->getPortName(i))) wanted.push_back(i);
    own->setCallback(on_message, this);
    own->openVirtualPort(NAME);
    ports_.push_back(std::move(own));
    for (const unsigned index : wanted) {
      auto port = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, NAME);
      port->setErrorCallback(quiet_rtmidi, nullptr);
      port->setCallback(on_message, this);
      port->openPort(index, NAME);
      ports_.push_back(std::move(port));
    }
  } catch (const RtMidiError&) {
    ports_.clear();
    return false;
  }
  return true;
}

void AlsaMidi::on_message(double, std::vector<unsigned char>* message, void* self) {
  auto* me = static_cast<AlsaMidi*>(self);
  if (!message || message->empty()) return;
  const std::lock_guard<std::mutex> one_writer(me->writing_);
  if (me->queue_->push(message->data(), message->size())) sem_post(me->signal_);
}

}  // namespace cgapiano::midi
