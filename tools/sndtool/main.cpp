#include <iostream>

#include "tools/sndtool/cli.h"

int main(int argc, char** argv) {
  return cgapiano::sndtool::run_sndtool({argv + 1, argv + argc}, std::cout, std::cerr);
}
