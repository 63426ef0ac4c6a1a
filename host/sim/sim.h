// The simulated host: a virtual clock, scripted input, and a trace of what the machine did.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "host/record/recorder.h"
#include "host/sim/script.h"
#include "pc/host.h"

namespace cgapiano::sim {

// A script without an `end` line stops this long after its last line.
inline constexpr pc::Nanos IMPLICIT_END_AFTER = 60ull * 1000000000ull;

// Runs the piano on the script, writing the trace. Snapshots go to files, or into `snaps`
// (file name to PGM bytes) when it is given. With a `record` line the user's notes go to
// `recorder`, for the caller to write.
pc::Outcome run_script(const Script& script, std::ostream& trace,
                       std::map<std::string, std::string>* snaps = nullptr,
                       record::Recorder* recorder = nullptr);

struct SimResult {
  pc::Outcome outcome;
  std::string trace;
  std::map<std::string, std::string> snaps;
  record::Recorder recording;  // what a `record` line kept; no file is written
};
// Parses and runs a script held in memory; a script it cannot read fails the caller's test
// through an exception carrying the parser's message.
SimResult simulate(std::string_view script_text);

// The frame as a binary PGM: mode 5 at 320 x 200, modes 6 and 3 at 640 x 200.
std::string frame_pgm(const pc::Frame& frame);

}  // namespace cgapiano::sim
