// Writing a whole file or nothing: into a temporary file beside the target, renamed over it at the
// end, so a failure at any point leaves the target as it was and nothing else behind. A target that
// is no regular file (standard output as "-", a pipe, a device) is written directly instead.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace cgapiano::sndtool {

// A file name as messages show it: a control byte or one above ASCII written \xNN, so a name
// cannot split a message or reach the terminal as an escape sequence.
std::string shown_name(std::string_view path);

// The name that stands for standard input, as an input, and for standard output, as -o.
inline constexpr std::string_view STANDARD_STREAM = "-";

// Inputs read whole are refused above this, before they could take the memory of several copies.
inline constexpr std::size_t MAX_WHOLE_INPUT = std::size_t{64} << 20;

// Reads a whole file of at most `most` bytes (standard input for "-"); false with a message in
// `error` when it cannot.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error,
                     std::size_t most = MAX_WHOLE_INPUT);

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless commit succeeded.
  ~AtomicFile();

  // Each returns false with a message in error() once anything failed.
  bool open(const std::string& path);
  bool write(std::string_view bytes);
  bool commit();
  const std::string& error() const { return error_; }
  // Something the user should know of a write that succeeded (a hard link it broke), or "".
  const std::string& notice() const { return notice_; }

 private:
  bool fail(int err);
  bool open_direct(int fd, const std::string& target);
  bool open_beside(const std::string& target);
  std::string path_, target_, temp_, error_, notice_;
  int fd_ = -1;
  bool direct_ = false;
};

// False with a message in `error` when it cannot; then no file is created or changed. `notice`
// gets what AtomicFile::notice says.
bool write_whole_file(const std::string& path, std::string_view bytes, std::string& error,
                      std::string& notice);
// write_whole_file, saying its notice or its error on `err` as "sndtool: ..." lines.
bool save_file(const std::string& path, std::string_view bytes, std::ostream& err);

}  // namespace cgapiano::sndtool
