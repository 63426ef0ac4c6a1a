// Writing a whole file or nothing: into a temporary file beside the target, renamed over it at the
// end, so a failure at any point leaves the target as it was and nothing else behind.
#pragma once

#include <string>
#include <string_view>

namespace cgapiano::sndtool {

// Reads a whole file; false with a message in `error` when it cannot.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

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

 private:
  bool fail(int err);
  std::string path_, temp_, error_;
  int fd_ = -1;
};

// False with a message in `error` when it cannot; then no file is created or changed.
bool write_whole_file(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace cgapiano::sndtool
