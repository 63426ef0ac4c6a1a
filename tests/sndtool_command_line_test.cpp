// sndtool's command line: one parser by one table, one line for a line it cannot take, the help
// and the version on standard output, - as standard input, and file names shown escaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/midi_bytes.h"
#include "tests/temp_dir.h"
#include "tools/sndtool/cli.h"
#include "tools/sndtool/command_line.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {
namespace {

using testing::TempDir;

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Ran r;
  r.status = run_sndtool(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program itself, its standard input read from `input`, in the current directory.
Ran run_program(const std::vector<std::string>& args, const std::string& input) {
  TempDir::write(".stdin", input);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = ::open(".stdin", O_RDONLY);
    const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> argv = {SNDTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    execv(c[0], c.data());
    _exit(127);
  }
  int wstatus = 0;
  Ran r;
  if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.out = file_text(".stdout");
  r.err = file_text(".stderr");
  for (const char* f : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(f);
  return r;
}

struct Misuse {
  const char* name;
  std::vector<std::string> args;
  std::string line;
};

const Misuse MISUSES[] = {
    {"NoCommand", {}, "sndtool: name a command; see 'sndtool --help'"},
    {"UnknownCommand", {"play"}, "sndtool: unknown command play; see 'sndtool --help'"},
    {"UnknownCommandShownEscaped",
     {"pl\x1b[2Jay"},
     "sndtool: unknown command pl\\x1b[2Jay; see 'sndtool --help'"},
    {"UnknownOptionBeforeACommand",
     {"--frobnicate"},
     "sndtool: unknown option --frobnicate; see 'sndtool --help'"},
    {"InfoWithoutAFile",
     {"info"},
     "sndtool: info: name a file or --builtin NAME; see 'sndtool info --help'"},
    {"InfoTakesNoOutput",
     {"info", "A.SND", "-o", "x"},
     "sndtool: info: -o is not one of its options; see 'sndtool info --help'"},
    {"MakeWithoutOutput",
     {"make", "t.txt"},
     "sndtool: make: name the output with -o OUT.SND; see 'sndtool make --help'"},
    {"MakeOfTwoTexts",
     {"make", "a.txt", "b.txt", "-o", "X.SND"},
     "sndtool: make: name one text file; see 'sndtool make --help'"},
    {"RenderWithoutOutput",
     {"render", "A.SND"},
     "sndtool: render: name the output with -o OUT.wav; see 'sndtool render --help'"},
    {"OutputWithoutItsValue",
     {"render", "-o"},
     "sndtool: render: -o wants FILE after it; see 'sndtool render --help'"},
    {"UnknownShortOption",
     {"dump", "-x", "A.SND"},
     "sndtool: dump: unknown option -x; see 'sndtool dump --help'"},
    {"DumpOfTwoTunes",
     {"dump", "A.SND", "B.SND"},
     "sndtool: dump: name one tune, a file or --builtin NAME; see 'sndtool dump --help'"},
    {"TrackOfZero",
     {"import", "a.mid", "-o", "A.SND", "--track", "0"},
     "sndtool: import: --track takes a whole number from 1 to 65535, not \"0\"; see 'sndtool "
     "import --help'"},
    {"ChannelOf17",
     {"import", "a.mid", "-o", "A.SND", "--channel=17"},
     "sndtool: import: --channel takes a whole number from 1 to 16, not \"17\"; see 'sndtool "
     "import --help'"},
    {"TransposeOfAWordShownEscaped",
     {"import", "a.mid", "-o", "A.SND", "--transpose", "up\x07"},
     "sndtool: import: --transpose takes a whole number from -127 to 127, not \"up\\x07\"; see "
     "'sndtool import --help'"},
    {"TrackWithoutItsValue",
     {"import", "a.mid", "-o", "A.SND", "--track"},
     "sndtool: import: --track wants N after it; see 'sndtool import --help'"},
    {"FlagGivenAValue",
     {"import", "a.mid", "--fold=yes", "-o", "A.SND"},
     "sndtool: import: --fold takes no value; see 'sndtool import --help'"},
    {"ImportOfTwoFiles",
     {"import", "a.mid", "b.mid", "-o", "A.SND"},
     "sndtool: import: name one MIDI file; see 'sndtool import --help'"},
    {"ImportWithoutOutput",
     {"import", "a.mid"},
     "sndtool: import: name the output with -o OUT.SND; see 'sndtool import --help'"},
    {"ExportOfNoTune",
     {"export", "-o", "a.mid"},
     "sndtool: export: name one tune, a file or --builtin NAME; see 'sndtool export --help'"},
    {"ExportTakesNoFold",
     {"export", "A.SND", "--fold", "-o", "a.mid"},
     "sndtool: export: --fold is not one of its options; see 'sndtool export --help'"},
    {"HelpOfTwoCommands",
     {"help", "import", "export"},
     "sndtool: help: name one command; see 'sndtool help --help'"},
    {"HelpOfAnUnknownCommand",
     {"help", "play"},
     "sndtool: unknown command play; see 'sndtool --help'"},
};

class CommandLineMisuse : public ::testing::TestWithParam<Misuse> {};

// One line on standard error, status 2, nothing written anywhere.
TEST_P(CommandLineMisuse, IsOneLinePointingToTheHelp) {
  TempDir dir;
  const Ran r = run(GetParam().args);
  EXPECT_EQ(r.status, STATUS_USAGE);
  EXPECT_EQ(r.err, GetParam().line + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineMisuse, ::testing::ValuesIn(MISUSES),
                         [](const auto& info) { return std::string(info.param.name); });

struct HelpCase {
  const char* name;
  std::vector<std::string> args;
  std::string first_line;
};

const HelpCase HELPS[] = {
    {"HelpOption", {"--help"}, "Usage: sndtool COMMAND [OPTION]... [FILE]..."},
    {"HelpCommand", {"help"}, "Usage: sndtool COMMAND [OPTION]... [FILE]..."},
    {"HelpOfACommand",
     {"help", "import"},
     "Usage: sndtool import SONG.mid -o OUT.SND | SONG.mid --list"},
    {"CommandsHelpOption",
     {"export", "--help"},
     "Usage: sndtool export FILE | --builtin NAME -o OUT.mid"},
    // --help wins over a mistake on the same line, as GNU tools have it.
    {"HelpBesideAMistake",
     {"import", "--track", "0", "--help"},
     "Usage: sndtool import SONG.mid -o OUT.SND | SONG.mid --list"},
};

class CommandLineHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CommandLineHelp, GoesToStandardOutputWithStatusZero) {
  const Ran r = run(GetParam().args);
  EXPECT_EQ(r.status, STATUS_OK);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), GetParam().first_line);
  for (std::size_t at = 0, next; at < r.out.size(); at = next + 1) {
    next = r.out.find('\n', at);
    ASSERT_NE(next, std::string::npos) << "the help ends in a newline";
    EXPECT_LE(next - at, 79u) << r.out.substr(at, next - at);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineHelp, ::testing::ValuesIn(HELPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineHelp, EachCommandsHelpListsItsOptionsAndTheProgramsListsTheCommands) {
  const std::string all = run({"--help"}).out;
  for (const CommandSpec& c : command_table()) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_NE(all.find("\n  " + std::string(c.name) + " "), std::string::npos);
    const std::string own = run({"help", std::string(c.name)}).out;
    for (const Opt o : c.options) {
      const OptionSpec& spec = option_spec(o);
      EXPECT_NE(own.find("--" + std::string(spec.name)), std::string::npos) << spec.name;
      EXPECT_NE(own.find(std::string(spec.help.substr(0, 20))), std::string::npos) << spec.name;
    }
  }
}

// The version comes from the one place it is written, the project's own line in CMakeLists.txt.
TEST(CommandLineVersion, SaysTheProjectsVersion) {
  const std::string cmake = file_text(CGAPIANO_SOURCE_DIR "/CMakeLists.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(cgapiano VERSION ([0-9.]+))")));
  const Ran r = run({"--version"});
  EXPECT_EQ(r.status, STATUS_OK);
  EXPECT_EQ(r.out, "sndtool (cgapiano) " + m[1].str() + "\n");
  EXPECT_EQ(r.err, "");
}

struct ParseCase {
  const char* name;
  const char* command;
  std::vector<std::string> args;
  std::vector<std::string> operands;
  std::optional<std::string> output;
  std::optional<int> track;
  std::vector<std::string> builtins;
};

const ParseCase PARSES[] = {
    {"AttachedValues", "import", {"a.mid", "--track=3", "-oX.SND"}, {"a.mid"}, "X.SND", 3, {}},
    {"LastValueCounts",
     "import",
     {"--track", "2", "a.mid", "--track", "+4", "-o", "Y"},
     {"a.mid"},
     "Y",
     4,
     {}},
    {"DashIsAFile", "info", {"-"}, {"-"}, std::nullopt, std::nullopt, {}},
    {"DoubleDashEndsTheOptions",
     "dump",
     {"--", "-o", "--help"},
     {"-o", "--help"},
     std::nullopt,
     std::nullopt,
     {}},
    {"OptionValueMayStartWithADash",
     "make",
     {"t.txt", "-o", "-"},
     {"t.txt"},
     "-",
     std::nullopt,
     {}},
    {"BuiltinsGatherInOrder",
     "info",
     {"--builtin", "bug", "A.SND", "--builtin=lup"},
     {"A.SND"},
     std::nullopt,
     std::nullopt,
     {"bug", "lup"}},
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, ReadsOperandsAndValues) {
  const ParseCase& c = GetParam();
  Invocation inv;
  std::string error;
  ASSERT_TRUE(parse_command_line(*find_command(c.command), c.args, inv, error)) << error;
  EXPECT_EQ(inv.operands, c.operands);
  EXPECT_EQ(inv.value(Opt::Output), c.output);
  EXPECT_EQ(inv.number(Opt::Track), c.track);
  EXPECT_EQ(inv.builtins, c.builtins);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineParse, ::testing::ValuesIn(PARSES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineFiles, AFileNamedLikeAnOptionAfterTheDoubleDashIsReadAsAFile) {
  TempDir dir;
  const Ran r = run({"dump", "--", "--help"});
  EXPECT_EQ(r.status, STATUS_FAILED);
  EXPECT_EQ(r.err, "sndtool: --help: cannot open: No such file or directory\n");
}

// Every reader takes - as standard input.
TEST(CommandLineFiles, DashReadsStandardInput) {
  TempDir dir;
  const std::string tune = encode_snd({{262, 4}, {330, 2}});
  const std::string song = testing::midi_header(0, 1, 96) +
                           testing::midi_track(testing::note_on(0, 60) + testing::note_off(96, 60) +
                                               testing::end_of_track());
  Ran r = run_program({"info", "-"}, tune);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "-: 6 bytes, 2 records");
  r = run_program({"dump", "-"}, tune);
  EXPECT_EQ(r.out, "C4/4 E4/2\n");
  r = run_program({"make", "-", "-o", "M.SND"}, "C4/4 E4/2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_text("M.SND"), tune);
  r = run_program({"import", "-", "-o", "I.SND"}, song);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_text("I.SND"), encode_snd({{262, 9}}));
  r = run_program({"export", "-", "-o", "-"}, tune);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 4), "MThd");
  r = run_program({"render", "-", "-o", "r.wav"}, tune);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_text("r.wav").substr(0, 4), "RIFF");
}

TEST(CommandLineFiles, StandardOutputThatCannotBeWrittenFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  TempDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    const int full = ::open("/dev/full", O_WRONLY);
    const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(full, 1);
    dup2(err, 2);
    execl(SNDTOOL, SNDTOOL, "dump", "--builtin", "weasel", static_cast<char*>(nullptr));
    _exit(127);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), STATUS_FAILED);
  EXPECT_EQ(file_text("err"), "sndtool: cannot write standard output\n");
}

struct NameCase {
  const char* name;
  std::string file;
  std::string shown;
};

const NameCase NAMES[] = {
    {"Newline", "a\nb.SND", "a\\x0ab.SND"},
    {"Escape", "\x1b]0;title\x07.SND", "\\x1b]0;title\\x07.SND"},
    {"EightBit",
     "\x9b"
     "31m.SND",
     "\\x9b31m.SND"},
};

class CommandLineNames : public ::testing::TestWithParam<NameCase> {};

// A file name never splits a message or reaches the terminal raw, however the file is named.
TEST_P(CommandLineNames, AreShownEscapedInEveryMessage) {
  TempDir dir;
  const NameCase& c = GetParam();
  Ran r = run({"info", c.file});
  EXPECT_EQ(r.err, "sndtool: " + c.shown + ": cannot open: No such file or directory\n");
  TempDir::write(c.file, encode_snd({{440, 4}}));
  r = run({"info", c.file});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.shown + ": 3 bytes, 1 record");
  r = run({"import", c.file, "-o", "X.SND"});
  EXPECT_EQ(r.err, "sndtool: " + c.shown + ": byte 0: not a MIDI file\n");
  r = run({"make", c.file, "-o", "X.SND"});
  EXPECT_EQ(r.err.substr(0, r.err.find(':') + 1), c.shown + ":");
  r = run({"render", "--builtin", c.file, "-o", "x.wav"});
  EXPECT_EQ(r.err, "sndtool: no built-in tune is called " + c.shown + "\n");
  std::filesystem::create_directory(c.file + ".d");
  r = run({"make", c.file + ".d", "-o", "X.SND"});
  EXPECT_EQ(r.err, "sndtool: " + c.shown + ".d: cannot read: Is a directory\n");
  TempDir::write("t.txt", "C4/1");
  std::filesystem::create_directory(c.file + ".dir");
  r = run({"make", "t.txt", "-o", c.file + ".dir"});
  EXPECT_EQ(r.err, "sndtool: " + c.shown + ".dir: cannot write: Is a directory\n");
}

INSTANTIATE_TEST_SUITE_P(Files, CommandLineNames, ::testing::ValuesIn(NAMES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cgapiano::sndtool
