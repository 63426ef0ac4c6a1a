// A MIDI file reduced to the one voice an SND tune holds: the highest note sounding at each
// moment of one part, timed in the machine's clock ticks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sndtool/midi_file.h"
#include "tools/sndtool/midi_parts.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

struct ImportOptions {
  std::optional<int> track;    // 1.. in file order
  std::optional<int> channel;  // 1..16; with neither, the part that carries the tune
  int transpose = 0;           // semitones
  bool fold = false;           // notes beyond the keys moved onto them by octaves
  bool keep_silence = false;   // the rests before the first note and after the last kept
};

// What the import took and changed, for the user.
struct ImportReport {
  int track = 0;    // 1..
  int channel = 0;  // 1..16, or 0 for every channel of the track but percussion
  int tracks = 0;
  PartReason reason = PartReason::Asked;
  std::string taken;          // which part was taken and why, as choice_text says it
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
  MidiError error;  // message empty on success; offset NO_OFFSET when no byte is to blame
};

// Reads the file twice and keeps no copy of it: once for its parts and tempo map, once for the
// notes of the part taken.
Imported import_midi(std::string_view bytes, const ImportOptions& options);

// Every part of the file and the one the import would take, or false with `error`.
bool list_midi(std::string_view bytes, const ImportOptions& options, std::string& text,
               MidiError& error);

// Lines telling which part was taken and what was changed, each ending in a newline.
std::string import_report_text(const ImportReport& report);

}  // namespace cgapiano::sndtool
