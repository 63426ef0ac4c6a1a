// Standard MIDI files: the events of every track with their times, and the bytes of a new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cgapiano::sndtool {

enum class MidiKind {
  NoteOff,
  NoteOn,  // velocity above 0; a note-on of velocity 0 is read as a NoteOff
  Controller,
  PitchBend,  // value -8192..8191, 0 unbent
  Tempo,      // microseconds a quarter note
  Other,      // read past: aftertouch, program changes, system exclusive, other meta events
};

struct MidiEvent {
  std::uint64_t tick = 0;  // since the track's start
  MidiKind kind = MidiKind::Other;
  int channel = 0;  // 0..15 for channel messages
  int a = 0;        // note, controller number or bend value
  int b = 0;        // velocity or controller value
  std::uint32_t tempo = 0;
  std::size_t offset = 0;  // of the event's first byte in the file
};

struct MidiTrack {
  std::size_t offset = 0;      // of the chunk's "MTrk"
  std::uint64_t end_tick = 0;  // the end-of-track event, or the last event where there is none
  std::vector<MidiEvent> events;
};

// How a MIDI tick converts to time: ticks per quarter note under the file's tempo, or a fixed
// number of microseconds for SMPTE time codes.
struct MidiTiming {
  int ticks_per_quarter = 0;       // 0 for SMPTE
  std::uint64_t smpte_micros = 0;  // microseconds per `smpte_ticks` ticks
  std::uint64_t smpte_ticks = 0;
};

struct MidiFile {
  int format = 0;
  MidiTiming timing;
  std::vector<MidiTrack> tracks;
};

struct MidiError {
  std::size_t offset = 0;
  std::string message;  // empty when the file was read
};

// Reads the whole file or says, with the byte offset, why it cannot.
MidiError read_midi(std::string_view bytes, MidiFile& file);

// Builds one track of a format-0 file: events in time order, each added with its absolute tick.
class MidiWriter {
 public:
  explicit MidiWriter(int ticks_per_quarter) : ticks_per_quarter_(ticks_per_quarter) {}
  void tempo(std::uint64_t tick, std::uint32_t micros_per_quarter);
  void note_on(std::uint64_t tick, int channel, int note, int velocity);
  void note_off(std::uint64_t tick, int channel, int note);
  void pitch_bend(std::uint64_t tick, int channel, int value);
  // The whole file, its track ended at `tick`.
  std::string finish(std::uint64_t tick);

 private:
  void delta(std::uint64_t tick);
  int ticks_per_quarter_;
  std::uint64_t last_ = 0;
  std::string track_;
};

}  // namespace cgapiano::sndtool
