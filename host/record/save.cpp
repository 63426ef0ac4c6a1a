#include "host/record/save.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "pc/timer.h"
#include "tools/sndtool/output.h"

namespace cgapiano::record {

namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `entry` is a name the safe write gives its temporary file for `base`: ".", the name
// (cut to leave room), ".", then mkstemp's six letters and digits.
bool temporary_for(std::string_view entry, const std::string& base) {
  constexpr std::size_t ADDED = 8;
  const std::string stem = "." + base.substr(0, NAME_MAX - ADDED) + ".";
  if (entry.size() != stem.size() + 6 || !entry.starts_with(stem)) return false;
  for (const char c : entry.substr(stem.size()))
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

int remove_stale_temporaries(const std::string& path, int older_than) {
  const std::string folder = folder_of(path);
  const std::string base =
      path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (base.empty()) return 0;
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return 0;
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* e = ::readdir(listing)) {
    if (!temporary_for(e->d_name, base)) continue;
    const std::string name = (folder == "/" ? "" : folder) + "/" + e->d_name;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < older_than)
      continue;
    if (::unlink(name.c_str()) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

bool can_record_to(const std::string& path, std::string& error, const std::string& shown) {
  const auto refuse = [&](const char* why) {
    error = (shown.empty() ? sndtool::shown_name(path) : shown) + ": " + why;
    return false;
  };
  if (path.empty()) {
    error = "no file named to record to";
    return false;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse("is a directory");
    // A file that is there is replaced when the piano ends; what that needs is found then.
    return true;
  }
  if (errno != ENOENT) return refuse(std::strerror(errno));
  const std::string folder = folder_of(path);
  if (::stat(folder.c_str(), &st) != 0) return refuse("its folder cannot be found");
  if (!S_ISDIR(st.st_mode)) return refuse("its folder is not a directory");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuse("its folder cannot be written");
  return true;
}

Saved save_recording(const std::string& path, const Recorder& recorder, std::string& message,
                     const std::string& shown) {
  const std::string name = shown.empty() ? sndtool::shown_name(path) : shown;
  // The safe write's lines name the file its own way; ours name it as the caller does.
  const std::string its_name = sndtool::shown_name(path);
  const auto renamed = [&](const std::string& line) {
    return line.starts_with(its_name) ? name + line.substr(its_name.size()) : line;
  };
  if (recorder.notes() == 0) {
    message = name + ": no note was played, so nothing was written";
    return Saved::Nothing;
  }
  std::string error, notice;
  if (!sndtool::write_whole_file(path, recorder.snd(), error, notice)) {
    message = renamed(error);
    return Saved::Failed;
  }
  char length[64];
  std::snprintf(length, sizeof length, "%.1f",
                static_cast<double>(recorder.ticks()) * pc::TICK_SECONDS);
  message = name + ": " + std::to_string(recorder.notes()) +
            (recorder.notes() == 1 ? " note, " : " notes, ") + length + " s";
  if (!notice.empty()) message += "; " + renamed(notice);
  return Saved::Written;
}

}  // namespace cgapiano::record
