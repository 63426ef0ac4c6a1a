// An SND file read record by record, as read_snd reads bytes held whole, so a file of any size
// takes a few kilobytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

class SndStream {
 public:
  // Reads `fd` from where it stands; does not close it.
  explicit SndStream(int fd) : fd_(fd), buffer_(BUFFER_BYTES) {}

  // The next record the player plays; false once the tune has ended or a read failed (error()).
  bool next(Record& record);
  // Up to `most` records at once into `out`, as next would give them one by one; 0 at the end.
  std::size_t next_block(Record* out, std::size_t most);
  // How the tune ends, known once the last record is out; `records` stays empty.
  const Reading& ending() const { return reading_; }
  std::size_t records() const { return records_; }
  int error() const { return error_; }

 private:
  static constexpr std::size_t BUFFER_BYTES = 65536;
  bool fill(std::size_t want);
  std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(buffer_[begin_ + i]); }
  void take(std::size_t n);
  void finish(Ending how);

  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool file_ended_ = false, done_ = false;
  int error_ = 0;
  std::size_t offset_ = 0, records_ = 0;
  Reading reading_;
};

// Opens a file to read (standard input for "-"); false with a message in `error` when it cannot,
// or it is a directory or a device.
bool open_input(const std::string& path, int& fd, std::string& error);

}  // namespace cgapiano::sndtool
