// A stored minute of play: piano-sim's whole trace of it must stay byte for byte what it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/temp_dir.h"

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

}  // namespace
}  // namespace cgapiano
