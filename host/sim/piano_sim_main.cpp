// piano-sim SCRIPT: runs the piano headless on a scripted machine and traces what it did.
#include <iostream>

#include "host/record/save.h"
#include "host/sim/sim.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: piano-sim SCRIPT\n";
    return 2;
  }
  std::string text, error;
  if (!cgapiano::sim::read_script_file(argv[1], text, error)) {
    std::cerr << "piano-sim: " << error << '\n';
    return 2;
  }
  cgapiano::sim::Script script;
  if (!cgapiano::sim::parse_script(text, script, error)) {
    std::cerr << "piano-sim: " << argv[1] << ": " << error << '\n';
    return 2;
  }
  if (!script.record.empty()) {
    if (!cgapiano::record::can_record_to(script.record, error)) {
      std::cerr << "piano-sim: " << error << '\n';
      return 2;
    }
    cgapiano::record::remove_stale_temporaries(script.record);
  }
  text = std::string();  // the events hold what the run needs
  std::ios::sync_with_stdio(false);
  cgapiano::record::Recorder recorder;
  const cgapiano::pc::Outcome outcome =
      cgapiano::sim::run_script(script, std::cout, nullptr, &recorder);
  std::cout.flush();
  if (!script.record.empty()) {
    std::string message;
    const cgapiano::record::Saved saved =
        cgapiano::record::save_recording(script.record, recorder, message);
    if (saved != cgapiano::record::Saved::Written) std::cerr << "piano-sim: " << message << '\n';
    if (saved == cgapiano::record::Saved::Failed) return 1;
  }
  return outcome.stopped ? 3 : outcome.status;
}
