// Standard MIDI files: the events of every track with their times, and the bytes of a new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cgapiano::sndtool {

enum class MidiKind {
  NoteOff,
  NoteOn,  // velocity above 0; a note-on of velocity 0 is read as a NoteOff
  Controller,
  PitchBend,  // value -8192..8191, 0 unbent
  Program,    // a program change: the channel's instrument
  Tempo,      // microseconds a quarter note
  TrackName,  // the text in `text`
};

struct MidiEvent {
  std::uint64_t tick = 0;  // since the track's start
  MidiKind kind = MidiKind::NoteOff;
  int channel = 0;  // 0..15 for channel messages
  int a = 0;        // note, controller number, program or bend value
  int b = 0;        // velocity or controller value
  std::uint32_t tempo = 0;
  std::size_t offset = 0;  // of the event's first byte in the file
  std::string_view text;   // within the file's bytes
};

// How a MIDI tick converts to time: ticks per quarter note under the file's tempo, or a fixed
// number of microseconds for SMPTE time codes.
struct MidiTiming {
  int ticks_per_quarter = 0;       // 0 for SMPTE
  std::uint64_t smpte_micros = 0;  // microseconds per `smpte_ticks` ticks
  std::uint64_t smpte_ticks = 0;
};

struct MidiError {
  std::size_t offset = 0;
  std::string message;  // empty when all was read
};

struct MidiHeader {
  int format = 0;
  MidiTiming timing;
  std::size_t chunks = 0;  // where the chunk after the header starts
};

MidiError read_header(std::string_view bytes, MidiHeader& header);

struct MidiChunk {
  std::size_t offset = 0;  // of its type, "MTrk" for a track
  std::size_t end = 0;     // one past its last byte
  bool track = false;
};

// The chunks of a file one by one, from `at`, each checked to lie within the file.
class ChunkReader {
 public:
  ChunkReader(std::string_view bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  // False at the end of the file, or with `error` set for a chunk that is cut off.
  bool next(MidiChunk& chunk, MidiError& error);

 private:
  std::string_view bytes_;
  std::size_t at_;
};

// One track's events as they are asked for, so a file of any size is read with no copy of it.
// Events of no use here (aftertouch, system exclusive, other meta events) are read past.
class TrackReader {
 public:
  TrackReader(std::string_view bytes, const MidiChunk& chunk);
  // The next event; false once the track has ended, with error() set if it ended on a fault.
  bool next(MidiEvent& event);
  const MidiError& error() const { return error_; }
  // The tick of the last event read: the track's end once next() has returned false.
  std::uint64_t tick() const { return tick_; }

 private:
  bool fail(std::size_t offset, std::string message);
  std::string_view bytes_;
  std::size_t at_, end_;
  std::uint64_t tick_ = 0;
  std::uint8_t running_ = 0;
  bool ended_ = false;
  MidiError error_;
};

// Builds one track of a format-0 file: events in time order, each added with its absolute tick.
class MidiWriter {
 public:
  explicit MidiWriter(int ticks_per_quarter) : ticks_per_quarter_(ticks_per_quarter) {}
  void tempo(std::uint64_t tick, std::uint32_t micros_per_quarter);
  void note_on(std::uint64_t tick, int channel, int note, int velocity);
  void note_off(std::uint64_t tick, int channel, int note);
  void pitch_bend(std::uint64_t tick, int channel, int value);
  void controller(std::uint64_t tick, int channel, int number, int value);
  // The whole file, its track ended at `tick`.
  std::string finish(std::uint64_t tick);

 private:
  void delta(std::uint64_t tick);
  int ticks_per_quarter_;
  std::uint64_t last_ = 0;
  std::string track_;
};

}  // namespace cgapiano::sndtool
