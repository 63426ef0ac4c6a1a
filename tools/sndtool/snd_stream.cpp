#include "tools/sndtool/snd_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/tunes.h"
#include "tools/sndtool/output.h"

namespace cgapiano::sndtool {

bool SndStream::fill(std::size_t want) {
  if (end_ - begin_ >= want || file_ended_) return true;
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  while (end_ < want && !file_ended_) {
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    if (n == 0) file_ended_ = true;
    end_ += static_cast<std::size_t>(n);
  }
  return true;
}

void SndStream::take(std::size_t n) {
  begin_ += n;
  offset_ += n;
}

void SndStream::finish(Ending how) {
  done_ = true;
  reading_.ending = how;
  reading_.file_bytes = offset_ + reading_.unread_bytes;
}

bool SndStream::next(Record& record) {
  if (done_) return false;
  if (!fill(3)) {
    done_ = true;
    return false;
  }
  const std::size_t left = end_ - begin_;
  if (left == 0) {
    finish(Ending::FileEnd);
    return false;
  }
  if (left == 1) {
    // The missing high byte reads as FFh.
    const std::uint8_t low = byte(0);
    reading_.end_offset = offset_;
    take(1);
    if (low == 0xFF) {
      finish(Ending::EndWord);
      return false;
    }
    record = {static_cast<std::int16_t>(0xFF00 | low), NO_DURATION};
    ++records_;
    finish(Ending::OddByte);
    return true;
  }
  const auto frequency = static_cast<std::int16_t>(byte(0) | (byte(1) << 8));
  if (frequency == TUNE_END) {
    reading_.end_offset = offset_;
    take(2);
    // What follows is counted, not read as records.
    for (;;) {
      reading_.unread_bytes += end_ - begin_;
      begin_ = end_;
      if (file_ended_ || !fill(1) || end_ == begin_) break;
    }
    finish(Ending::EndWord);
    return false;
  }
  if (left == 2) {
    take(2);
    record = {frequency, NO_DURATION};
    ++records_;
    finish(Ending::NoDuration);
    return true;
  }
  record = {frequency, byte(2)};
  take(3);
  ++records_;
  return true;
}

std::size_t SndStream::next_block(Record* out, std::size_t most) {
  std::size_t n = 0;
  while (n < most && !done_) {
    // Whole records in the buffer, up to the end word, then the ending or a refill by next.
    const std::size_t whole = std::min((end_ - begin_) / 3, most - n);
    const auto* at = reinterpret_cast<const std::uint8_t*>(buffer_.data() + begin_);
    std::size_t i = 0;
    for (; i < whole; ++i, at += 3) {
      const auto frequency = static_cast<std::int16_t>(at[0] | (at[1] << 8));
      if (frequency == TUNE_END) break;
      out[n++] = {frequency, at[2]};
    }
    take(3 * i);
    records_ += i;
    if (n == most) break;
    if (!next(out[n])) break;
    ++n;
  }
  return n;
}

bool open_input(const std::string& path, int& fd, std::string& error) {
  fd = path == STANDARD_STREAM ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = shown_name(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) st.st_mode = 0;
  // A device such as /dev/zero never ends; a pipe ends when its writer is done.
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  if (!S_ISDIR(st.st_mode) && !device) return true;
  ::close(fd);
  fd = -1;
  error = shown_name(path) + (device ? ": is a device, not a tune file"
                                     : ": cannot read: " + std::string(std::strerror(EISDIR)));
  return false;
}

}  // namespace cgapiano::sndtool
