#include "tools/sndtool/output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "host/sim/shown_text.h"

namespace cgapiano::sndtool {

namespace {

std::string failure(const std::string& path, const char* what, int err) {
  return shown_name(path) + ": " + what + ": " + std::strerror(err);
}

std::string mebibytes(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// The temporary files being written, removed by a signal that ends the program. Plain arrays,
// since a signal handler may touch nothing else.
constexpr int TEMP_SLOTS = 4;
char live_temp[TEMP_SLOTS][PATH_MAX];
volatile sig_atomic_t live_used[TEMP_SLOTS];
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};

extern "C" void remove_temps_and_end(int sig) {
  for (int i = 0; i < TEMP_SLOTS; ++i)
    if (live_used[i]) ::unlink(live_temp[i]);
  // The handler was reset on entry: raised again once this returns, the signal ends the program
  // as it would have.
  ::raise(sig);
}

void take_ending_signals() {
  static bool taken = false;
  if (taken) return;
  taken = true;
  for (const int sig : ENDING_SIGNALS) {
    struct sigaction old {};
    // A signal the caller ignores (nohup) or handles itself is left to the caller.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temps_and_end;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// Holds back the ending signals while the table of temporary files changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

int claim_slot(const std::string& temp) {
  for (int i = 0; i < TEMP_SLOTS; ++i) {
    if (live_used[i]) continue;
    std::memcpy(live_temp[i], temp.c_str(), temp.size() + 1);
    live_used[i] = 1;
    return i;
  }
  return -1;
}

void release_slot(const std::string& temp) {
  for (int i = 0; i < TEMP_SLOTS; ++i)
    if (live_used[i] && temp == live_temp[i]) live_used[i] = 0;
}

// The descriptor a name like /dev/stdout or /proc/self/fd/3 stands for, else -1. Following such a
// link leads to "pipe:[...]" or a file the shell already opened, which must be written as it is.
int own_descriptor(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec == std::errc() && end == digits.data() + digits.size() && fd >= 0) return fd;
  }
  return -1;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

struct Target {
  std::string path;  // what the symbolic links lead to
  int own_fd = -1;   // see own_descriptor
  int error = 0;
};

// Follows symbolic links one by one, so a link to a file that is not there yet still names where
// that file goes.
Target follow_links(std::string path) {
  constexpr int MOST_LINKS = 40;  // as the kernel allows
  for (int hops = 0; hops < MOST_LINKS; ++hops) {
    if (const int fd = own_descriptor(path); fd >= 0) return {path, fd, 0};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path, -1, 0};
    std::vector<char> link(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return {path, -1, errno};
    if (static_cast<std::size_t>(n) == link.size()) return {path, -1, ENAMETOOLONG};
    std::string next(link.data(), static_cast<std::size_t>(n));
    path = next.starts_with('/') ? next : directory_of(path) + next;
  }
  return {path, -1, ELOOP};
}

}  // namespace

std::string shown_name(std::string_view path) {
  return shown_text(path, path.size());
}

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error,
                     std::size_t most) {
  // Standard input is read through a descriptor of its own, which is closed like any other.
  const int fd = path == STANDARD_STREAM ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                         : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = failure(path, "cannot open", errno);
    return false;
  }
  const auto refuse = [&](const std::string& why) {
    ::close(fd);
    error = why;
    return false;
  };
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    return refuse(failure(path, "cannot read", EISDIR));
  const std::string too_large =
      shown_name(path) + ": larger than " + mebibytes(most) + ", more than sndtool reads";
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > most)
    return refuse(too_large);
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse(failure(path, "cannot read", errno));
    }
    // A pipe or a device says nothing of its size beforehand.
    if (bytes.size() + static_cast<std::size_t>(n) > most) return refuse(too_large);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    SignalsHeld held;
    ::unlink(temp_.c_str());
    release_slot(temp_);
  }
}

bool AtomicFile::fail(int err) {
  if (error_.empty()) error_ = failure(path_, "cannot write", err);
  return false;
}

bool AtomicFile::open(const std::string& path) {
  path_ = path;
  if (path.empty()) return fail(ENOENT);
  if (path == STANDARD_STREAM) return open_direct(::dup(STDOUT_FILENO), path);
  const Target t = follow_links(path);
  if (t.error != 0) return fail(t.error);
  if (t.own_fd >= 0) return open_direct(::dup(t.own_fd), t.path);
  struct stat st;
  if (::stat(t.path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(errno);
    return open_beside(t.path);
  }
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // A pipe or a device cannot be renamed over; it gets the bytes as they come.
  if (!S_ISREG(st.st_mode))
    return open_direct(::open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY), t.path);
  return open_beside(t.path);
}

bool AtomicFile::open_direct(int fd, const std::string& target) {
  direct_ = true;
  target_ = target;
  if (fd < 0) return fail(errno);
  fd_ = fd;
  return true;
}

bool AtomicFile::open_beside(const std::string& target) {
  target_ = target;
  const std::string dir = directory_of(target);
  const std::string base = target.substr(dir.size());
  if (base.empty()) return fail(EISDIR);
  // ".", the name, ".XXXXXX": the name is cut so that a legal name still gives a legal temporary.
  constexpr std::size_t ADDED = 8;
  std::string pattern = dir + "." + base.substr(0, NAME_MAX - ADDED) + ".XXXXXX";
  if (pattern.size() >= PATH_MAX) return fail(ENAMETOOLONG);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  take_ending_signals();
  {
    SignalsHeld held;
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return fail(errno);
    temp_ = name.data();
    if (claim_slot(temp_) < 0) return fail(EMFILE);
  }
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    // mkstemp makes the file private; give it the permissions a new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) return fail(errno);
    return true;
  }
  // The file replaced keeps its owner where this user may give it, then its mode (a change of
  // owner clears the set-id bits, so the mode comes second).
  if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    // Not even the group, then: the file stays this user's, which is no failure.
    [[maybe_unused]] const int kept = ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
  }
  if (::fchmod(fd_, st.st_mode & 07777) != 0) return fail(errno);
  // Writing in place would leave a half-written file on any failure; a new file loses the links.
  if (st.st_nlink > 1)
    notice_ = shown_name(path_) + ": had " + std::to_string(st.st_nlink) +
              " names; it was replaced, so its other names keep the old content";
  return true;
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0 || !error_.empty()) return fail(EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::commit() {
  if (fd_ < 0 || !error_.empty()) return fail(EBADF);
  if (!direct_ && ::fsync(fd_) != 0) return fail(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errno);
  if (direct_) return true;
  {
    SignalsHeld held;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    release_slot(temp_);
    temp_.clear();
  }
  // The rename itself lasts only once the directory is on the disk too.
  const std::string dir = directory_of(target_);
  const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    const int err = ::fsync(dir_fd) == 0 ? 0 : errno;
    ::close(dir_fd);
    if (err != 0 && err != EINVAL) return fail(err);
  }
  return true;
}

bool write_whole_file(const std::string& path, std::string_view bytes, std::string& error,
                      std::string& notice) {
  AtomicFile f;
  if (f.open(path) && f.write(bytes) && f.commit()) {
    notice = f.notice();
    return true;
  }
  error = f.error();
  return false;
}

bool save_file(const std::string& path, std::string_view bytes, std::ostream& err) {
  std::string error, notice;
  if (write_whole_file(path, bytes, error, notice)) {
    if (!notice.empty()) err << "sndtool: " << notice << "\n";
    return true;
  }
  err << "sndtool: " << error << "\n";
  return false;
}

}  // namespace cgapiano::sndtool
