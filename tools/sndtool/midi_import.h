// A MIDI file reduced to the one voice an SND tune holds: the highest note sounding at each
// moment, timed in the machine's clock ticks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sndtool/midi_file.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

struct ImportOptions {
  std::optional<int> track;    // 1.. in file order; the track with the most notes when unset
  std::optional<int> channel;  // 1..16; every channel when unset
  int transpose = 0;           // semitones
  bool fold = false;           // notes beyond the keys moved onto them by octaves
};

// What the import changed, for the user.
struct ImportReport {
  int track = 0;  // 1..
  int tracks = 0;
  bool track_picked = false;  // chosen for having the most notes
  std::size_t notes = 0;      // note-ons taken
  std::size_t covered = 0;    // never heard: a higher note sounded all through them
  std::size_t too_short = 0;  // shorter than half a clock tick
  std::size_t folded = 0;
  std::size_t beyond_keys = 0;  // kept at their own pitch, marking no key
  std::size_t split = 0;        // notes and rests longer than 255 ticks, now several records
};

struct Imported {
  std::vector<Record> records;
  ImportReport report;
  MidiError error;  // message empty on success
};

Imported import_midi(std::string_view bytes, const ImportOptions& options);

// Lines telling which track was taken and what was changed, each ending in a newline.
std::string import_report_text(const ImportReport& report);

}  // namespace cgapiano::sndtool
