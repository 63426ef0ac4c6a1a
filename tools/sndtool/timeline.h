// A tune played on the stand-in PC by the piano's own tone routine, as a list of speaker changes.
#pragma once

#include <cstdint>
#include <vector>

#include "host/sim/virtual_host.h"
#include "pc/host.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

using sim::SpeakerChange;

struct NoteSpan {
  pc::Nanos start, end;  // machine time the note began and returned
};

struct Timeline {
  std::vector<SpeakerChange> changes;
  std::vector<NoteSpan> notes;  // one a record
  pc::Nanos end = 0;            // when the last note returned
};

// Plays each record with play_tone from a clock tick onwards, one after another as the file
// player does, on a virtual clock (so it takes milliseconds).
Timeline play_records(const std::vector<Record>& records);

}  // namespace cgapiano::sndtool
