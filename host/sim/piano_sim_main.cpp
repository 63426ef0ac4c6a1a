// piano-sim SCRIPT: runs the piano headless on a scripted machine and traces what it did.
#include <iostream>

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
  text = std::string();  // the events hold what the run needs
  std::ios::sync_with_stdio(false);
  const cgapiano::pc::Outcome outcome = cgapiano::sim::run_script(script, std::cout);
  std::cout.flush();
  return outcome.stopped ? 3 : outcome.status;
}
