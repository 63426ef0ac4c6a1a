// What sndtool's -o does to what is there: links are written through, pipes and devices get the
// bytes directly, a replaced file keeps its mode and owner, and nothing is left behind. Each case
// runs the program as the caller and, when the caller is root, as the user nobody as well.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_dir.h"
#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

enum class User { Caller, Nobody };

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Ran {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Starts sndtool in the current directory with its output into files under `logs`; returns its
// process id.
pid_t start_tool(User user, const std::vector<std::string>& args, const std::string& logs) {
  std::vector<std::string> argv;
  if (user == User::Nobody) {
    const passwd* pw = getpwnam("nobody");
    argv = {"setpriv", "--reuid=" + std::to_string(pw->pw_uid),
            "--regid=" + std::to_string(pw->pw_gid), "--clear-groups", SNDTOOL};
  } else {
    argv = {SNDTOOL};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  const int out = ::open((logs + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open((logs + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    execvp(c[0], c.data());
    _exit(127);
  }
  ::close(out);
  ::close(err);
  return pid;
}

Ran finish_tool(pid_t pid, const std::string& logs) {
  int wstatus = 0;
  Ran r;
  if (waitpid(pid, &wstatus, 0) == pid)
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(logs + "/out");
  r.err = read_file(logs + "/err");
  return r;
}

class Logs {
 public:
  Logs() {
    char pattern[] = "/tmp/cgapiano-logs-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Logs() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string user_name(User u) {
  return u == User::Caller ? "Caller" : "Nobody";
}

// The user the program runs as, for files the setup makes that it must be able to replace.
void give_to(User user, const std::string& path) {
  if (user != User::Nobody) return;
  const passwd* pw = getpwnam("nobody");
  ASSERT_EQ(lchown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

class AsUser {
 protected:
  void enter(User user) {
    if (user == User::Nobody) {
      if (geteuid() != 0)
        GTEST_SKIP() << "running sndtool as nobody needs root, and this is not root";
      if (!getpwnam("nobody")) GTEST_SKIP() << "this system has no user nobody";
      fs::permissions(dir.path(), fs::perms::all);
    }
    TempDir::write("t.txt", "C4/4 D4/2\n");
  }
  TempDir dir;
  Logs logs;
  const std::string tune = encode_snd({{262, 4}, {294, 2}});
};

struct WriteCase {
  const char* name;
  const char* target;
  std::function<void(User)> setup;
  std::function<void(const Ran&, const std::string& tune)> check;
};

std::vector<std::string> hidden_files(const std::string& where) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(where))
    if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename());
  return names;
}

const std::string LONGEST_NAME = std::string(251, 'a') + ".snd";

const WriteCase WRITE_CASES[] = {
    {"SymlinkIsWrittenThroughToItsTarget", "link",
     [](User u) {
       TempDir::write("real.snd", "old");
       give_to(u, "real.snd");
       fs::create_symlink("real.snd", "link");
     },
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_TRUE(fs::is_symlink("link"));
       EXPECT_EQ(read_file("real.snd"), tune);
     }},
    {"DanglingSymlinkCreatesTheFileItNames", "link",
     [](User) {
       fs::create_directory("sub");
       fs::permissions("sub", fs::perms::all);
       fs::create_symlink("sub/new.snd", "link");
     },
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_TRUE(fs::is_symlink("link"));
       EXPECT_EQ(read_file("sub/new.snd"), tune);
     }},
    {"CharacterDeviceStaysADevice", "null",
     [](User) {
       // A node of its own where that can be made, so a fault cannot replace the system's.
       if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0)
         chmod("null", 0666);
       else
         fs::create_symlink("/dev/null", "null");
     },
     [](const Ran& r, const std::string&) {
       EXPECT_EQ(r.status, 0) << r.err;
       struct stat st;
       ASSERT_EQ(stat("null", &st), 0);
       EXPECT_TRUE(S_ISCHR(st.st_mode));
     }},
    {"DashIsStandardOutput", "-", [](User) {},
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(r.out, tune);
       EXPECT_FALSE(fs::exists("-"));
     }},
    {"DevStdoutIsStandardOutput", "/dev/stdout", [](User) {},
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(r.out, tune);
     }},
    {"ReplacedFileKeepsItsModeAndOwner", "keep.snd",
     [](User u) {
       TempDir::write("keep.snd", "old");
       give_to(u, "keep.snd");
       fs::permissions("keep.snd",
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       if (geteuid() == 0 && u == User::Caller) {
         // Root replaces another user's file: it stays theirs.
         const passwd* pw = getpwnam("nobody");
         if (pw) {
           ASSERT_EQ(chown("keep.snd", pw->pw_uid, pw->pw_gid), 0);
         }
       }
     },
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(read_file("keep.snd"), tune);
       struct stat st;
       ASSERT_EQ(stat("keep.snd", &st), 0);
       EXPECT_EQ(st.st_mode & 07777, 0640u);
       const passwd* pw = getpwnam("nobody");
       if (geteuid() == 0 && pw) {
         EXPECT_EQ(st.st_uid, pw->pw_uid);
         EXPECT_EQ(st.st_gid, pw->pw_gid);
       }
     }},
    {"HardLinkedFileIsSaidToLoseItsLink", "a.snd",
     [](User u) {
       TempDir::write("a.snd", "old");
       give_to(u, "a.snd");
       fs::create_hard_link("a.snd", "b.snd");
     },
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(read_file("a.snd"), tune);
       EXPECT_EQ(read_file("b.snd"), "old");
       EXPECT_NE(r.err.find("a.snd: had 2 names"), std::string::npos) << r.err;
     }},
    {"LongestLegalNameIsWritten", LONGEST_NAME.c_str(), [](User) {},
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(read_file(LONGEST_NAME), tune);
     }},
    {"LongestLegalNameIsReplaced", LONGEST_NAME.c_str(),
     [](User u) {
       TempDir::write(LONGEST_NAME, "old");
       give_to(u, LONGEST_NAME);
     },
     [](const Ran& r, const std::string& tune) {
       EXPECT_EQ(r.status, 0) << r.err;
       EXPECT_EQ(read_file(LONGEST_NAME), tune);
     }},
    {"UnwritableDirectoryIsLeftAsItWas", "ro/x.snd",
     [](User) {
       fs::create_directory("ro");
       TempDir::write("ro/x.snd", "old");
       fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
     },
     [](const Ran& r, const std::string& tune) {
       // Root may write anywhere; anyone else is refused and changes nothing.
       if (r.status == 0) {
         EXPECT_EQ(read_file("ro/x.snd"), tune);
       } else {
         EXPECT_EQ(r.status, 1);
         EXPECT_NE(r.err.find("ro/x.snd: cannot write"), std::string::npos) << r.err;
         EXPECT_EQ(read_file("ro/x.snd"), "old");
       }
       EXPECT_TRUE(hidden_files("ro").empty());
     }},
};

class SndtoolWrites : public AsUser,
                      public ::testing::TestWithParam<std::tuple<std::size_t, User>> {};

TEST_P(SndtoolWrites, TargetEndsAsTheCaseWantsAndNothingIsLeftBehind) {
  const auto [index, user] = GetParam();
  const WriteCase& c = WRITE_CASES[index];
  enter(user);
  if (IsSkipped()) return;
  c.setup(user);
  const pid_t pid = start_tool(user, {"make", "t.txt", "-o", c.target}, logs.path());
  const Ran r = finish_tool(pid, logs.path());
  c.check(r, tune);
  EXPECT_TRUE(hidden_files(".").empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, SndtoolWrites,
                         ::testing::Combine(::testing::Range<std::size_t>(0,
                                                                          std::size(WRITE_CASES)),
                                            ::testing::Values(User::Caller, User::Nobody)),
                         [](const auto& info) {
                           return std::string(WRITE_CASES[std::get<0>(info.param)].name) + "_" +
                                  user_name(std::get<1>(info.param));
                         });

// Reads a pipe until its writer is done, for at most ten seconds, so a writer that replaced the
// pipe instead ends the test rather than hanging it.
std::string read_pipe(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    // No writer yet also reads as the end: only the end after some bytes counts.
    if (n == 0 && !got.empty()) break;
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
  return got;
}

class SndtoolFifo : public AsUser, public ::testing::TestWithParam<User> {};

TEST_P(SndtoolFifo, PipeGetsTheBytesAndStaysAPipe) {
  enter(GetParam());
  if (IsSkipped()) return;
  ASSERT_EQ(mkfifo("pipe", 0666), 0);
  give_to(GetParam(), "pipe");
  std::string got;
  std::thread reader([&] { got = read_pipe("pipe"); });
  const Ran r = finish_tool(start_tool(GetParam(), {"make", "t.txt", "-o", "pipe"}, logs.path()),
                            logs.path());
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got, tune);
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_TRUE(hidden_files(".").empty());
}

INSTANTIATE_TEST_SUITE_P(Users, SndtoolFifo, ::testing::Values(User::Caller, User::Nobody),
                         [](const auto& info) { return user_name(info.param); });

class SndtoolLocked : public AsUser, public ::testing::TestWithParam<User> {};

TEST_P(SndtoolLocked, ReadOnlyFileInAClosedDirectoryIsRefusedAndKept) {
  const User user = GetParam();
  if (user == User::Caller && geteuid() == 0)
    GTEST_SKIP() << "root may write any file; the run as nobody holds the case";
  enter(user);
  if (IsSkipped()) return;
  TempDir::write("locked.snd", "old");
  give_to(user, "locked.snd");
  fs::permissions("locked.snd", fs::perms::owner_read);
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const Ran r = finish_tool(start_tool(user, {"make", "t.txt", "-o", "locked.snd"}, logs.path()),
                            logs.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("locked.snd: cannot write"), std::string::npos) << r.err;
  EXPECT_EQ(read_file("locked.snd"), "old");
  EXPECT_TRUE(hidden_files(".").empty());
}

INSTANTIATE_TEST_SUITE_P(Users, SndtoolLocked, ::testing::Values(User::Caller, User::Nobody),
                         [](const auto& info) { return user_name(info.param); });

class SndtoolSignals : public AsUser, public ::testing::TestWithParam<std::tuple<int, User>> {};

TEST_P(SndtoolSignals, EndingSignalRemovesTheTemporaryFile) {
  const auto [sig, user] = GetParam();
  enter(user);
  if (IsSkipped()) return;
  // Over an hour of notes: the render is still writing when the signal comes.
  TempDir::write("long.snd", encode_snd(std::vector<Record>(300, {440, 255})));
  const pid_t pid = start_tool(user, {"render", "long.snd", "-o", "long.wav"}, logs.path());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (hidden_files(".").empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(hidden_files(".").empty()) << "the render never began its file";
  kill(pid, sig);
  const Ran r = finish_tool(pid, logs.path());
  EXPECT_EQ(r.status, 128 + sig);
  EXPECT_TRUE(hidden_files(".").empty());
  EXPECT_FALSE(fs::exists("long.wav"));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, SndtoolSignals,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGINT, SIGHUP),
                                            ::testing::Values(User::Caller, User::Nobody)),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(std::get<0>(info.param))) + "_" +
                                  user_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace cgapiano::sndtool
