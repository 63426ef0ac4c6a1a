#include <iostream>

#include "tools/sndtool/cli.h"

int main(int argc, char** argv) {
  const int status = cgapiano::sndtool::run_sndtool({argv + 1, argv + argc}, std::cout, std::cerr);
  // What could not be written (a full disk, a closed pipe) is a failure, never a success.
  if (!std::cout.flush()) {
    std::cerr << "sndtool: cannot write standard output\n";
    return status == 0 ? cgapiano::sndtool::STATUS_FAILED : status;
  }
  return status;
}
