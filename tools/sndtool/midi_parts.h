// The parts of a MIDI file, one track's notes on one channel each, and the choice of the part that
// carries the tune.
//
// The choice follows what is known of melody extraction from MIDI files: the percussion channel
// is left out (Ghias et al. 1995 and most tools since); a part named for a melody, lead, voice or
// solo is the melody in most files that name their parts (track names were among the strongest
// features of the melody-track classifiers of Rizo et al. 2006); otherwise the melody is the part
// with the highest mean pitch (the "top channel" of Uitdenbogerd and Zobel 1998), among parts that
// play few chords (their polyphony rate) and sound for much of the song (their occupation rate),
// so that an accompaniment of high chords or a few bars of ornament do not win.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sndtool/midi_file.h"

namespace cgapiano::sndtool {

inline constexpr int PERCUSSION_CHANNEL = 10;
inline constexpr int MIDI_CHANNELS = 16;

struct MidiPart {
  int track = 0;          // 1.. in file order
  int channel = 0;        // 1..16
  MidiChunk chunk;        // the track's
  std::string_view name;  // the track's name as the file has it
  int program = -1;       // the channel's first program change in the track, -1 for none
  std::size_t notes = 0;
  int lowest = 127, highest = 0;
  std::uint64_t pitch_sum = 0;
  int most_at_once = 0;
  std::uint64_t sounding = 0;   // MIDI ticks during which any of its notes sounds
  std::uint64_t in_chords = 0;  // MIDI ticks during which two or more sound

  double mean_pitch() const { return notes ? static_cast<double>(pitch_sum) / notes : 0; }
  // The share of its sounding time that it sounds two notes or more: a strummed or broken chord
  // counts as one struck at once, a legato line's overlaps hardly at all.
  double chord_share() const {
    return sounding ? static_cast<double>(in_chords) / static_cast<double>(sounding) : 0;
  }
  bool percussion() const { return channel == PERCUSSION_CHANNEL; }
};

// Follows one track's events and adds a part for each channel that plays notes.
class PartCounter {
 public:
  PartCounter(int track, const MidiChunk& chunk) : track_(track), chunk_(chunk) {}
  void take(const MidiEvent& e);
  // After the track's last event, at its end tick.
  void finish(std::uint64_t end, std::vector<MidiPart>& parts);

 private:
  struct Channel {
    MidiPart part;
    bool on[128] = {};
    int at_once = 0;
    std::uint64_t sounding_since = 0;
    std::uint64_t in_chords_since = 0;
  };
  void end_note(Channel& c, int key, std::uint64_t tick);
  static void count_at_once(Channel& c, int notes, std::uint64_t tick);

  int track_;
  MidiChunk chunk_;
  std::string_view name_;
  Channel channels_[MIDI_CHANNELS];
};

enum class PartReason {
  Asked,     // the options named it
  OnlyPart,  // the one part with notes that is not percussion
  Named,     // its name says it is the melody
  Highest,   // the highest part that plays few chords for much of the song
};

struct PartChoice {
  int track = 0;               // 1..
  std::uint16_t channels = 0;  // bit c - 1 for channel c
  PartReason reason = PartReason::Asked;
  const MidiPart* part = nullptr;  // when one part is taken
};

// What the command line asks for; unset, the part that carries the tune.
struct PartRequest {
  std::optional<int> track;    // 1..
  std::optional<int> channel;  // 1..16
};

// An error of the file as a whole has no byte to name.
inline constexpr std::size_t NO_OFFSET = static_cast<std::size_t>(-1);

// `parts` in file order; false with the reason in `error` when nothing can be taken.
// `requested_track_offset` is where the track the request names starts.
bool choose_part(const std::vector<MidiPart>& parts, int tracks, const PartRequest& request,
                 std::size_t requested_track_offset, PartChoice& choice, MidiError& error);

// The General MIDI name of a program 0..127.
std::string_view instrument_name(int program);
// "C4" for MIDI note 60.
std::string midi_note_name(int note);

// Every part, a line each, with the one taken marked (none when `choice` is null); `length` is
// the file's in MIDI ticks.
std::string parts_text(const std::vector<MidiPart>& parts, int tracks, std::uint64_t length,
                       const PartChoice* choice);

// "track 2 of 9, channel 1 ("Melody 1", Vibraphone), taken as the tune: its name says melody"
std::string choice_text(const PartChoice& choice, int tracks);

}  // namespace cgapiano::sndtool
