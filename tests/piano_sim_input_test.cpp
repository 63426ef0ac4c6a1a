// What piano-sim makes of its input file and of the lines in it: a file it cannot take is one line
// and status 2, long times round to the nanosecond, and what it echoes is fit for a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/sim/script.h"
#include "host/sim/sim.h"
#include "tests/temp_dir.h"

namespace cgapiano {
namespace {

using testing::TempDir;

struct SimRun {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs piano-sim on `input` in the current directory, as nobody when `as_nobody`.
SimRun run_piano_sim(const std::string& input, bool as_nobody = false) {
  const std::string logs = "../" + std::filesystem::current_path().filename().string() + ".logs";
  std::filesystem::create_directory(logs);
  std::string command = as_nobody ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  command += std::string(PIANO_SIM) + " '" + input + "' >" + logs + "/out 2>" + logs + "/err";
  const int raw = std::system(command.c_str());
  SimRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(logs + "/out");
  r.err = slurp(logs + "/err");
  std::filesystem::remove_all(logs);
  return r;
}

struct RefusedInput {
  const char* name;
  std::function<std::string()> make;  // returns the path to give piano-sim
  const char* says;
};

const RefusedInput REFUSED[] = {
    {"Directory",
     [] {
       std::filesystem::create_directory("scripts");
       return std::string("scripts");
     },
     "is a directory"},
    {"MissingFile", [] { return std::string("absent.txt"); }, "No such file"},
    // The kernel refuses a read at address 0 of a process's own memory with EIO.
    {"ReadFails", [] { return std::string("/proc/self/mem"); }, "cannot be read: "},
    {"EndlessDevice", [] { return std::string("/dev/zero"); }, "larger than 64 MiB"},
    {"FileOverTheLimit",
     [] {
       TempDir::write("huge.txt", "at 1 end\n");
       std::filesystem::resize_file("huge.txt", sim::MAX_SCRIPT_BYTES + 1);
       return std::string("huge.txt");
     },
     "larger than 64 MiB"},
};

class PianoSimInput : public ::testing::TestWithParam<RefusedInput> {};

TEST_P(PianoSimInput, IsRefusedWithOneLineAndStatusTwo) {
  TempDir dir;
  const std::string path = GetParam().make();
  const SimRun r = run_piano_sim(path);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("piano-sim: " + path + ": ")) << r.err;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Inputs, PianoSimInput, ::testing::ValuesIn(REFUSED),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PianoSimInput, FileItMayNotReadIsRefusedWithOneLineAndStatusTwo) {
  TempDir dir;
  TempDir::write("locked.txt", "at 1 end\n");
  std::filesystem::permissions("locked.txt", std::filesystem::perms::none);
  const bool root = geteuid() == 0;
  if (root && !getpwnam("nobody")) GTEST_SKIP() << "root reads any file, and there is no nobody";
  if (root) std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const SimRun r = run_piano_sim("locked.txt", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "piano-sim: locked.txt: cannot be read: Permission denied\n");
}

struct TimeCase {
  const char* time;
  pc::Nanos nanos;
};

class ScriptTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ScriptTime, RoundsToTheNearestNanosecond) {
  sim::Script script;
  std::string error;
  ASSERT_TRUE(sim::parse_script("at " + std::string(GetParam().time) + " end\n", script, error))
      << error;
  ASSERT_EQ(script.events.size(), 1u);
  EXPECT_EQ(script.events[0].at, GetParam().nanos);
}

INSTANTIATE_TEST_SUITE_P(Decimals, ScriptTime,
                         ::testing::Values(TimeCase{"49.01226049336983", 49012260493},
                                           TimeCase{"1.5", 1500000000},
                                           TimeCase{"0.123456789", 123456789},
                                           TimeCase{"0.0000000004", 0}, TimeCase{"0.0000000005", 1},
                                           TimeCase{"0.00000000049999", 0},
                                           TimeCase{"1.9999999995", 2000000000},
                                           TimeCase{"999999999.9999999999", 1000000000000000000}),
                         [](const auto& info) {
                           std::string name = info.param.time;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return "At" + name;
                         });

TEST(ScriptTime, DigitsThatAreNoNumberAreStillRefused) {
  for (const char* time :
       {"1.0000000001x", "1.00000000000000000000a", "1.", ".5", "1e3", "1234567890.0"}) {
    SCOPED_TRACE(time);
    sim::Script script;
    std::string error;
    EXPECT_FALSE(sim::parse_script("at " + std::string(time) + " end\n", script, error));
    EXPECT_EQ(error, "line 1: time must be seconds, such as 1.5");
  }
}

TEST(ScriptTime, ProgramStopsAtTheRoundedTimeOfAGeneratedScript) {
  const sim::SimResult r = sim::simulate("at 49.01226049336983 end\n");
  EXPECT_TRUE(r.outcome.stopped);
  const std::string last = r.trace.substr(r.trace.rfind('\n', r.trace.size() - 2) + 1);
  EXPECT_EQ(last, "49.012260 stopped\n");
}

struct EchoCase {
  const char* name;
  std::string script;
  std::string error;
};

class ScriptEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ScriptEcho, UnknownCommandIsShownEscapedAndCut) {
  sim::Script script;
  std::string error;
  EXPECT_FALSE(sim::parse_script(GetParam().script, script, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptEcho,
    ::testing::Values(EchoCase{"EscapeInSetup", "\x1b]0;title\x07\n",
                               "line 1: unknown command '\\x1b]0;title\\x07'"},
                      EchoCase{"EscapeInTimedLine", "at 1 \x1b[2J\n",
                               "line 1: unknown command '\\x1b[2J'"},
                      EchoCase{"ByteAboveAscii",
                               "at 1 \x9b"
                               "31m\n",
                               "line 1: unknown command '\\x9b31m'"},
                      EchoCase{"LongToken", std::string(5000000, 'z') + "\n",
                               "line 1: unknown command '" + std::string(40, 'z') + "…'"},
                      EchoCase{"PlainWord", "\n\nat 1 dance\n", "line 3: unknown command 'dance'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptEcho, TerminalGetsNoEscapeFromAScriptFile) {
  TempDir dir;
  TempDir::write("script.txt", "at 0 \x1b[31mred\n");
  const SimRun r = run_piano_sim("script.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "piano-sim: script.txt: line 1: unknown command '\\x1b[31mred'\n");
}

}  // namespace
}  // namespace cgapiano
