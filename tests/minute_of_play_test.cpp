// A stored minute of play: piano-sim's whole trace of it must stay byte for byte what it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host/sim/sim.h"
#include "tests/temp_dir.h"
#include "tests/trace.h"

namespace cgapiano {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MinuteOfPlay, TraceMatchesTheStoredOneByteForByte) {
  const std::string golden = std::string(CGAPIANO_SOURCE_DIR) + "/tests/golden/minute_of_play";
  const std::string expected = read_file(golden + ".trace");
  ASSERT_FALSE(expected.empty()) << golden << ".trace";
  // An empty current directory, so that the tune menu lists the built-in tunes alone.
  testing::TempDir dir;
  const std::string command = std::string(PIANO_SIM) + " " + golden + ".script >out.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const std::string trace = read_file("out.txt");
  EXPECT_EQ(trace, expected);
}

// While the program waits for input alone, the virtual clock goes straight to the script's next
// line; stepping there a second at a time would take minutes for these waits.
TEST(VirtualClock, AWaitForInputEndsExactlyAtTheNextLineHoweverFar) {
  const auto r = sim::simulate(std::string(testing::SKIP_TITLE) +
                               "at 100000000 move 190 100\nat 100000000 down\n"
                               "at 100000000.3 up\nat 999999999 end\n");
  EXPECT_TRUE(r.outcome.stopped);
  const auto tones = testing::trace_between(r.trace, 100000000, 100000001, "speaker on");
  ASSERT_FALSE(tones.empty()) << r.trace.substr(r.trace.size() - 300);
  EXPECT_LT(tones[0].time, 100000000.001);
  const std::string last = "999999999.000000 stopped\n";
  ASSERT_GE(r.trace.size(), last.size());
  EXPECT_EQ(r.trace.substr(r.trace.size() - last.size()), last);
}

}  // namespace
}  // namespace cgapiano
