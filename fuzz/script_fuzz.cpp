// The headless runner's script reader on arbitrary text; a script it accepts is then run for at
// most five virtual seconds, snapshots and the recording of a `record` line kept in memory, in an
// empty scratch directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "data/tunes.h"
#include "fuzz/scratch_dir.h"
#include "host/record/recorder.h"
#include "host/sim/sim.h"

namespace {

using namespace cgapiano;

constexpr pc::Nanos RUN_FOR = 5ull * 1000000000ull;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check_parsed(const sim::Script& script) {
  pc::Nanos last = 0;
  bool end_seen = false;
  for (const sim::Event& e : script.events) {
    if (e.at < last) fail("events out of time order");
    last = e.at;
    if (e.command == sim::Command::End) end_seen = true;
    if ((e.command == sim::Command::Type || e.command == sim::Command::Snap) && e.text.empty())
      fail("text command without text");
  }
  if (end_seen != script.has_end) fail("has_end disagrees with the events");
}

// The trace's times never go backwards and its last line says how the run ended.
void check_trace(const std::string& trace, const pc::Outcome& outcome) {
  std::istringstream in(trace);
  std::string line, last_line;
  double last = 0;
  while (std::getline(in, line)) {
    const double t = std::stod(line);
    if (t < last) fail("trace times go backwards");
    last = t;
    last_line = line;
  }
  const std::string ending = last_line.substr(last_line.find(' ') + 1);
  const std::string expected =
      outcome.stopped ? "stopped" : "exit " + std::to_string(outcome.status);
  if (ending != expected) fail("the trace does not end with the outcome");
  if (last > 6.0) fail("the run went past its time");
}

// A recording is whole records whose lengths the DOS clock plays exactly, adding up to its length,
// with a record at least for each note kept.
void check_recording(const record::Recorder& recorder) {
  const std::string& snd = recorder.snd();
  if (snd.size() % 3 != 0) fail("a recording of broken records");
  std::uint64_t ticks = 0;
  std::size_t sounding = 0;
  for (std::size_t i = 0; i < snd.size(); i += 3) {
    const auto frequency = static_cast<std::int16_t>(static_cast<std::uint8_t>(snd[i]) |
                                                     static_cast<std::uint8_t>(snd[i + 1]) << 8);
    const int length = static_cast<std::uint8_t>(snd[i + 2]);
    if (frequency == TUNE_END) fail("a recording with the end word in it");
    if (!record::lasts_exactly(length)) fail("a record whose length the clock may stretch");
    if (frequency != REST_FREQUENCY) ++sounding;
    ticks += static_cast<std::uint64_t>(length);
  }
  if (ticks != recorder.ticks()) fail("a recording whose records do not add up to its length");
  if (sounding < recorder.notes()) fail("a recording with fewer records than notes");
  if (snd.empty() != (recorder.notes() == 0)) fail("a recording with no note but records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::Script script;
  std::string error;
  if (!sim::parse_script(text, script, error)) {
    if (error.rfind("line ", 0) != 0) fail("an error that names no line");
    return 0;
  }
  check_parsed(script);

  std::erase_if(script.events, [](const sim::Event& e) { return e.at > RUN_FOR; });
  sim::Event end;
  end.at = RUN_FOR;
  end.command = sim::Command::End;
  script.events.push_back(end);
  script.has_end = true;

  fuzzing::enter_scratch_dir();
  std::ostringstream trace;
  std::map<std::string, std::string> snaps;
  record::Recorder recorder;
  const pc::Outcome outcome = sim::run_script(script, trace, &snaps, &recorder);
  check_trace(trace.str(), outcome);
  check_recording(recorder);
  return 0;
}
