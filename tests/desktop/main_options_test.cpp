// The desktop program's command line: what each argument list asks for, the names in its
// messages, and the folder it starts in for a tune file or a folder, or why it cannot.
#include "host/sdl/main_options.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cgapiano_version.h"
#include "tests/temp_dir.h"

namespace cgapiano::sdl {
namespace {

using Action = CommandLine::Action;

struct ParseCase {
  const char* name;
  std::vector<const char*> args;
  Action action;
  std::string start;
  std::string error;
};

TEST(CommandLineTest, EachArgumentListAsksForItsAction) {
  const std::string see = " (see 'cgapiano --help')\n";
  const ParseCase cases[] = {
      {"nothing", {}, Action::Run, "", ""},
      {"a folder", {"tunes"}, Action::Run, "tunes", ""},
      {"a tune file", {"tunes/ODE.SND"}, Action::Run, "tunes/ODE.SND", ""},
      {"a lone dash is a name", {"-"}, Action::Run, "-", ""},
      {"after -- an option's name is a name", {"--", "--help"}, Action::Run, "--help", ""},
      {"help", {"--help"}, Action::Help, "", ""},
      {"version", {"--version"}, Action::Version, "", ""},
      {"help after a name", {"tunes", "--help"}, Action::Help, "tunes", ""},
      {"the first of help and version wins", {"--version", "--help"}, Action::Version, "", ""},
      {"help before a mistake", {"--help", "--bogus"}, Action::Help, "", ""},
      {"a mistake before help",
       {"--bogus", "--help"},
       Action::Fail,
       "",
       "cgapiano: unknown option '--bogus'" + see},
      {"no short options", {"-h"}, Action::Fail, "", "cgapiano: unknown option '-h'" + see},
      {"no abbreviations", {"--he"}, Action::Fail, "", "cgapiano: unknown option '--he'" + see},
      {"an unknown option's value is not named",
       {"--bogus=x"},
       Action::Fail,
       "",
       "cgapiano: unknown option '--bogus'" + see},
      {"a value where none is taken",
       {"--version=2"},
       Action::Fail,
       "",
       "cgapiano: option '--version' takes no value" + see},
      {"two names",
       {"a", "b"},
       Action::Fail,
       "",
       "cgapiano: one tune file or folder only; 'b' is one more" + see},
      {"an empty name",
       {""},
       Action::Fail,
       "",
       "cgapiano: cannot open '': No such file or directory\n"},
      {"an unknown option's name escaped",
       {"--\x1b[31m"},
       Action::Fail,
       "",
       "cgapiano: unknown option '--\\x1B[31m'" + see},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.action, c.action);
    if (c.action != Action::Fail) {
      EXPECT_EQ(line.start, c.start);
    }
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CommandLineTest, RecordTakesOneFile) {
  const std::string see = " (see 'cgapiano --help')\n";
  const struct {
    const char* name;
    std::vector<const char*> args;
    std::string record, start, error;
  } cases[] = {
      {"a file", {"--record", "take.snd"}, "take.snd", "", ""},
      {"with an equals sign", {"--record=take.snd"}, "take.snd", "", ""},
      {"beside a folder", {"--record", "take.snd", "tunes"}, "take.snd", "tunes", ""},
      {"a folder first", {"tunes", "--record", "take.snd"}, "take.snd", "tunes", ""},
      {"no file", {"--record"}, "", "", "cgapiano: option '--record' needs a FILE" + see},
      {"an empty file", {"--record", ""}, "", "", "cgapiano: option '--record' needs a FILE" + see},
      {"two files",
       {"--record", "a.snd", "--record", "b\n.snd"},
       "",
       "",
       "cgapiano: one recording only; 'b\\x0A.snd' is one more" + see},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.action, c.error.empty() ? Action::Run : Action::Fail);
    EXPECT_EQ(line.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(line.record, c.record);
      EXPECT_EQ(line.start, c.start);
    }
  }
}

TEST(CommandLineTest, HelpListsEveryOptionAndVersionIsTheProjects) {
  const std::string help = help_text();
  EXPECT_TRUE(help.starts_with("Usage: cgapiano [OPTION]... [FILE.SND | FOLDER]\n"));
  ASSERT_FALSE(options().empty());
  for (const Option& o : options()) {
    SCOPED_TRACE(std::string(o.name));
    std::string shown = "\n  " + std::string(o.name);
    if (!o.value.empty()) shown += " " + std::string(o.value);
    const std::size_t at = help.find(shown + " ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(help.find(std::string(o.help) + "\n", at), std::string::npos);
  }
  for (std::size_t from = 0, to; (to = help.find('\n', from)) != std::string::npos; from = to + 1)
    EXPECT_LE(to - from, 80u) << help.substr(from, to - from);
  EXPECT_EQ(version_text(), "cgapiano " + std::string(CGAPIANO_VERSION) + "\n");
}

TEST(QuoteNameTest, EscapesWhatCouldSplitOrColourALine) {
  const struct {
    const char* name;
    std::string raw, shown;
  } cases[] = {
      {"plain", "ODE.SND", "'ODE.SND'"},
      {"quote", "it's", "'it\\'s'"},
      {"backslash", "a\\b", "'a\\\\b'"},
      {"newline", "a\nb", "'a\\x0Ab'"},
      {"escape", "\x1b[31mred", "'\\x1B[31mred'"},
      {"delete", "\x7f", "'\\x7F'"},
      {"UTF-8 letters", "Ode \xc3\xa0 la joie", "'Ode \xc3\xa0 la joie'"},
      {"four-byte UTF-8", "\xf0\x9f\x8e\xb9", "'\xf0\x9f\x8e\xb9'"},
      {"a C1 control in UTF-8",
       "\xc2\x9b"
       "31m",
       "'\\xC2\\x9B31m'"},
      {"a lone lead byte", "\xc3", "'\\xC3'"},
      {"a cut sequence", "\xe2\x82", "'\\xE2\\x82'"},
      {"an overlong slash", "\xc0\xaf", "'\\xC0\\xAF'"},
      {"a surrogate", "\xed\xa0\x80", "'\\xED\\xA0\\x80'"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "'\\xF4\\x90\\x80\\x80'"},
      {"a NUL", std::string("a\0b", 3), "'a\\x00b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_name(c.raw), c.shown);
  }
  // No byte alone comes out as a control byte.
  for (int b = 0; b < 256; ++b) {
    const std::string shown = quote_name(std::string(1, static_cast<char>(b)));
    for (const char ch : shown) {
      const auto u = static_cast<unsigned char>(ch);
      EXPECT_TRUE(u >= 0x20 && u < 0x7f) << "byte " << b << " shown as " << shown;
    }
  }
}

// A scratch folder with a tune folder in it, the working directory for each test.
class StartFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("tunes");
    testing::TempDir::write("tunes/ODE.SND", "\x06\x01\x04");
    testing::TempDir::write("HERE.SND", "\x06\x01\x04");
    ASSERT_EQ(mkfifo("pipe.SND", 0644), 0);
  }
  std::filesystem::path cwd() const { return std::filesystem::current_path(); }
  testing::TempDir dir_;
};

TEST_F(StartFolderTest, StartsInTheFolderOrTheFilesFolder) {
  const std::filesystem::path top = dir_.path();
  const struct {
    std::string start;
    std::filesystem::path cwd;
  } cases[] = {
      {"tunes", top / "tunes"},
      {"tunes/", top / "tunes"},
      {"tunes/ODE.SND", top / "tunes"},
      {(top / "tunes" / "ODE.SND").string(), top / "tunes"},
      {"HERE.SND", top},
      {".", top},
      {"tunes/../tunes/ODE.SND", top / "tunes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(enter_start_folder(c.start), "");
    EXPECT_EQ(std::filesystem::canonical(cwd()), std::filesystem::canonical(c.cwd));
    std::filesystem::current_path(top);
  }
}

TEST_F(StartFolderTest, ANameThatCannotBeOpenedIsOneLineAndChangesNothing) {
  const struct {
    std::string start, line;
  } cases[] = {
      {"missing.SND", "cgapiano: cannot open 'missing.SND': No such file or directory\n"},
      {"missing/ODE.SND", "cgapiano: cannot open 'missing/ODE.SND': No such file or directory\n"},
      {"tunes/ODE.SND/", "cgapiano: cannot open 'tunes/ODE.SND/': Not a directory\n"},
      // Opening a FIFO would wait for a writer: it is refused before.
      {"pipe.SND", "cgapiano: 'pipe.SND' is neither a tune file nor a folder\n"},
      {"/dev/null", "cgapiano: '/dev/null' is neither a tune file nor a folder\n"},
      {"new\nline.SND", "cgapiano: cannot open 'new\\x0Aline.SND': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(enter_start_folder(c.start), c.line);
    EXPECT_EQ(cwd(), dir_.path());
  }
}

// In the working directory, as a user whom permissions bind.
void check_unreadable_names_refused() {
  std::filesystem::create_directory("tunes");
  testing::TempDir::write("tunes/LOCKED.SND", "\x06\x01\x04");
  ASSERT_EQ(chmod("tunes/LOCKED.SND", 0), 0);
  std::filesystem::create_directory("unlisted");
  testing::TempDir::write("unlisted/ODE.SND", "\x06\x01\x04");
  ASSERT_EQ(chmod("unlisted", 0300), 0);
  const std::filesystem::path here = std::filesystem::current_path();
  const struct {
    std::string start, line;
  } cases[] = {
      {"tunes/LOCKED.SND", "cgapiano: cannot open 'tunes/LOCKED.SND': Permission denied\n"},
      {"unlisted", "cgapiano: cannot open 'unlisted': Permission denied\n"},
      {"unlisted/ODE.SND",
       "cgapiano: cannot open the folder of 'unlisted/ODE.SND': Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(enter_start_folder(c.start), c.line);
    EXPECT_EQ(std::filesystem::current_path(), here);
  }
  chmod("unlisted", 0700);
}

TEST(StartFolderPermissionsTest, AFileOrFolderThatCannotBeReadIsRefused) {
  if (geteuid() != 0) {
    testing::TempDir dir;
    check_unreadable_names_refused();
    return;
  }
  // Root reads everything: the checks run in a child that has become nobody.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // From the root folder, which nobody may enter too: the scratch folder goes back to it.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 || chdir("/") != 0)
      _exit(3);
    {
      testing::TempDir dir;
      check_unreadable_names_refused();
    }
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "the child could not become nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks failed as nobody (above)";
}

}  // namespace
}  // namespace cgapiano::sdl
