// What sndtool's table says is what its manual page and its bash completion say: every command,
// every option and every built-in tune. The page renders without a warning at 80 columns, and
// cmake --install puts the program, the page and the completion where a package takes them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/temp_dir.h"
#include "tools/sndtool/command_line.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {
namespace {

namespace fs = std::filesystem;

const std::string PAGE = CGAPIANO_SOURCE_DIR "/doc/sndtool.1";
const std::string COMPLETION = CGAPIANO_SOURCE_DIR "/tools/sndtool/sndtool.bash-completion";

struct Output {
  int status = -1;
  std::string out, err;
};

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A bash script run in the current directory with `args`, its standard output and error caught.
Output bash(const std::string& script, const std::vector<std::string>& args = {}) {
  char name[] = "/tmp/sndtool-docs-XXXXXX";
  const fs::path scratch = mkdtemp(name);
  std::ofstream(scratch / "script") << script;
  std::string command = "bash '" + (scratch / "script").string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  const int raw = std::system(
      (command + " >'" + (scratch / "out").string() + "' 2>'" + (scratch / "err").string() + "'")
          .c_str());
  Output o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = file_text(scratch / "out");
  o.err = file_text(scratch / "err");
  fs::remove_all(scratch);
  return o;
}

bool have(const char* program) {
  return bash(std::string("command -v ") + program + " >/dev/null").status == 0;
}

// The text between two headings of the rendered page.
std::string section(const std::string& page, const std::string& from, const std::string& to) {
  const std::size_t a = page.find("\n" + from + "\n"), b = page.find("\n" + to + "\n");
  return a == std::string::npos || b == std::string::npos ? "" : page.substr(a, b - a);
}

std::set<std::string> words(const std::string& text) {
  std::set<std::string> w;
  std::istringstream in(text);
  for (std::string s; in >> s;) w.insert(s);
  return w;
}

std::string long_name(const OptionSpec& o) {
  return "--" + std::string(o.name);
}

// The options a command's completion offers: its own in the table, and --help.
std::set<std::string> table_options(const CommandSpec& c) {
  std::set<std::string> w = {"--help"};
  for (const Opt o : c.options) {
    const OptionSpec& spec = option_spec(o);
    w.insert(long_name(spec));
    if (spec.short_name) w.insert(std::string("-") + spec.short_name);
  }
  return w;
}

TEST(SndtoolManual, RendersCleanAndNamesEveryCommandOptionAndTune) {
  if (!have("man")) GTEST_SKIP() << "needs man (man-db) to render the page";
  const Output page = bash("MANWIDTH=80 man --warnings -l \"$1\"", {PAGE});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err, "");
  std::istringstream lines(page.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  const std::string synopsis = section(page.out, "SYNOPSIS", "DESCRIPTION");
  const std::string commands = section(page.out, "COMMANDS", "OPTIONS");
  const std::string options = section(page.out, "OPTIONS", "THE SND FORMAT");
  for (const CommandSpec& c : command_table()) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_NE(synopsis.find("sndtool " + std::string(c.name)), std::string::npos);
    EXPECT_NE(commands.find("\n       " + std::string(c.name) + " "), std::string::npos)
        << "no entry under COMMANDS";
  }
  for (const OptionSpec& o : option_table()) {
    SCOPED_TRACE(long_name(o));
    EXPECT_NE(options.find(long_name(o)), std::string::npos) << "no entry under OPTIONS";
    if (o.short_name) {
      EXPECT_NE(options.find(std::string("-") + o.short_name + ","), std::string::npos);
    }
  }
  EXPECT_NE(page.out.find("--version"), std::string::npos);
  for (const std::string& tune : built_in_names())
    EXPECT_NE(page.out.find(tune), std::string::npos) << tune;
}

// The completion, loaded into bash (after bash-completion's helpers when `helpers`), asked what
// follows the words given.
const std::string HELPERS = "/usr/share/bash-completion/bash_completion";
std::set<std::string> completed(const std::vector<std::string>& line, bool helpers = false) {
  std::vector<std::string> args = {COMPLETION};
  args.insert(args.end(), line.begin(), line.end());
  const Output o = bash(std::string(helpers ? "source " + HELPERS + "\n" : "") +
                            "source \"$1\"\nshift\nCOMP_WORDS=(\"$@\")\n"
                            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_sndtool\n"
                            "printf '%s\\n' \"${COMPREPLY[@]}\"\n",
                        args);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  return words(o.out);
}

TEST(SndtoolCompletion, OffersEveryCommandAndEachCommandsOptions) {
  if (!have("bash")) GTEST_SKIP() << "needs bash";
  std::set<std::string> commands = {"--help", "--version"};
  for (const CommandSpec& c : command_table()) commands.insert(std::string(c.name));
  EXPECT_EQ(completed({"sndtool", ""}), commands);
  for (const CommandSpec& c : command_table()) {
    SCOPED_TRACE(std::string(c.name));
    if (c.name == "help") continue;  // it takes a command, not options
    EXPECT_EQ(completed({"sndtool", std::string(c.name), "-"}), table_options(c));
  }
  std::set<std::string> named;
  for (const CommandSpec& c : command_table()) named.insert(std::string(c.name));
  EXPECT_EQ(completed({"sndtool", "help", ""}), named);
}

TEST(SndtoolCompletion, OffersTheBuiltInTunesInAnyCase) {
  if (!have("bash")) GTEST_SKIP() << "needs bash";
  const std::vector<std::string> names = built_in_names();
  EXPECT_EQ(completed({"sndtool", "render", "--builtin", ""}),
            std::set<std::string>(names.begin(), names.end()));
  EXPECT_EQ(completed({"sndtool", "info", "--builtin", "we"}), std::set<std::string>{"WEASEL"});
}

TEST(SndtoolCompletion, OffersFilesWithOrWithoutBashCompletionsHelpers) {
  if (!have("bash")) GTEST_SKIP() << "needs bash";
  testing::TempDir dir;
  testing::TempDir::write("song.mid", "");
  testing::TempDir::write("TUNE.SND", "");
  // Without bash-completion every file is offered; with it, those of the command's kind.
  EXPECT_EQ(completed({"sndtool", "import", "s"}), std::set<std::string>{"song.mid"});
  if (!fs::exists(HELPERS)) GTEST_SKIP() << "bash-completion is not installed: " << HELPERS;
  EXPECT_EQ(completed({"sndtool", "info", ""}, true), std::set<std::string>{"TUNE.SND"});
  EXPECT_EQ(completed({"sndtool", "import", ""}, true), std::set<std::string>{"song.mid"});
}

TEST(SndtoolInstall, PutsTheProgramItsPageAndItsCompletionWhereAPackageTakesThem) {
  if (!have("cmake")) GTEST_SKIP() << "needs cmake";
  testing::TempDir dir;
  const Output o = bash("cmake --install \"$1\" --prefix \"$2/usr\"",
                        {CGAPIANO_BINARY_DIR, dir.path().string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const fs::path usr = dir.path() / "usr";
  EXPECT_TRUE(fs::exists(usr / "bin/sndtool"));
  EXPECT_TRUE(fs::exists(usr / "share/man/man1/sndtool.1"));
  EXPECT_TRUE(fs::exists(usr / "share/bash-completion/completions/sndtool"));
  const Output version = bash("\"$1\" --version", {(usr / "bin/sndtool").string()});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("sndtool (cgapiano) ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace cgapiano::sndtool
