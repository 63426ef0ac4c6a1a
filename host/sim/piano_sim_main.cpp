// piano-sim SCRIPT: runs the piano headless on a scripted machine and traces what it did.
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/sim/sim.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: piano-sim SCRIPT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "piano-sim: " << argv[1] << ": cannot be read\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  cgapiano::sim::Script script;
  std::string error;
  if (!cgapiano::sim::parse_script(text.str(), script, error)) {
    std::cerr << "piano-sim: " << argv[1] << ": " << error << '\n';
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const cgapiano::pc::Outcome outcome = cgapiano::sim::run_script(script, std::cout);
  std::cout.flush();
  return outcome.stopped ? 3 : outcome.status;
}
