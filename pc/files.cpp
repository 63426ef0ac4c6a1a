#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/directory.h"
#include "pc/dos.h"
#include "pc/state.h"

namespace cgapiano::pc {

using namespace detail;

namespace {

constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
constexpr int DOS_TOO_MANY_OPEN_FILES = 4;
constexpr int DOS_ACCESS_DENIED = 5;
constexpr int DOS_INVALID_HANDLE = 6;

// The ordinary files of the current directory as the machine sees them, in host-name order.
// Directories, devices, pipes and dot-files (hidden) are not there.
std::vector<DirectoryEntry> list_directory() {
  std::vector<DirectoryEntry> entries;
  DIR* dir = opendir(".");
  if (!dir) return entries;
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (stat(e->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::vector<std::string> dos = short_names(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat st;
    if (stat(names[i].c_str(), &st) != 0) continue;
    DirectoryEntry entry;
    entry.dos_name = dos[i];
    entry.host_name = names[i];
    entry.attribute = access(names[i].c_str(), W_OK) == 0 ? 0 : ATTR_READ_ONLY;
    entry.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string upper_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

int deliver_match(FindData& found) {
  const Machine& m = machine();
  while (found.next_index < m.search.size()) {
    const DirectoryEntry& e = m.search[found.next_index++];
    if (!match_listed(found.pattern, e.dos_name, e.host_name)) continue;
    found.attribute = e.attribute;
    found.size = e.size;
    std::memset(found.name, 0, sizeof found.name);
    std::memcpy(found.name, e.dos_name.data(), std::min(e.dos_name.size(), sizeof found.name - 1));
    return 0;
  }
  return DOS_NO_MORE_FILES;
}

}  // namespace

int dos_find_first(std::string_view pattern, std::uint8_t attribute, FindData& found) {
  enter_service();
  busy();
  Machine& m = machine();
  // Attribute 0 asks for ordinary files only, and the listing holds nothing else.
  m.search = list_directory();
  found = FindData{};
  found.search_attribute = attribute;
  const std::string p = upper_name(pattern.substr(0, sizeof found.pattern - 1));
  std::memcpy(found.pattern, p.data(), p.size());
  const int result = deliver_match(found);
  return result == 0 ? 0 : DOS_FILE_NOT_FOUND;
}

int dos_find_next(FindData& found) {
  enter_service();
  busy();
  return deliver_match(found);
}

int dos_open_read(std::string_view name) {
  enter_service();
  busy();
  Machine& m = machine();
  const std::string wanted = upper_name(name);
  const auto named = [&](const DirectoryEntry& e) { return e.dos_name == wanted; };
  // A name the last search listed opens the file it was listed for, or nothing once that file is
  // gone: listing again could give its alias to a file made since.
  auto it = std::find_if(m.search.begin(), m.search.end(), named);
  std::vector<DirectoryEntry> fresh;
  if (it == m.search.end()) {
    fresh = list_directory();
    it = std::find_if(fresh.begin(), fresh.end(), named);
    if (it == fresh.end()) return -DOS_FILE_NOT_FOUND;
  }
  int handle = FIRST_FILE_HANDLE;
  while (handle < FILE_HANDLES && m.files[handle].fd >= 0) ++handle;
  if (handle == FILE_HANDLES) return -DOS_TOO_MANY_OPEN_FILES;
  // Non-blocking, so that a pipe swapped in under the name cannot hang the machine.
  const int fd = open(it->host_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -DOS_FILE_NOT_FOUND : -DOS_ACCESS_DENIED;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -DOS_ACCESS_DENIED;
  }
  m.files[handle].fd = fd;
  return handle;
}

int dos_read(int handle, std::uint8_t* buffer, std::size_t count) {
  enter_service();
  busy();
  Machine& m = machine();
  if (handle < FIRST_FILE_HANDLE || handle >= FILE_HANDLES || m.files[handle].fd < 0)
    return -DOS_INVALID_HANDLE;
  count = std::min<std::size_t>(count, 0xFFFF);
  for (;;) {
    const ssize_t n = read(m.files[handle].fd, buffer, count);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -DOS_ACCESS_DENIED;
  }
}

void dos_close(int handle) {
  enter_service();
  busy();
  Machine& m = machine();
  if (handle < FIRST_FILE_HANDLE || handle >= FILE_HANDLES || m.files[handle].fd < 0) return;
  close(m.files[handle].fd);
  m.files[handle].fd = -1;
}

namespace detail {
void close_all_files() {
  for (OpenFile& f : machine().files) {
    if (f.fd >= 0) close(f.fd);
    f.fd = -1;
  }
}
}  // namespace detail

}  // namespace cgapiano::pc
