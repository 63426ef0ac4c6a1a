// The desktop's --record FILE: the user's notes kept as they are played and written when the
// piano ends, however it ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "host/record/recorder.h"
#include "pc/host.h"

namespace cgapiano::sdl {

class Recording {
 public:
  // Records to `path`, relative to the working directory now (the piano may start in another
  // folder). False with one line in `error` when the file could never be written.
  bool open(const std::string& path, std::string& error);
  bool on() const { return !path_.empty(); }

  // Every change of the speaker, from the machine's thread.
  void speaker(pc::Nanos at, std::uint32_t divisor);
  // Writes the file once, from whichever thread ends the program first (later calls wait for
  // that write and do nothing), and says on standard error what was written or why nothing
  // was. False when it could not be written.
  bool save();

 private:
  std::timed_mutex lock_;
  std::string path_, shown_;
  record::Recorder recorder_;
  bool saved_ = false;
  bool written_ = true;
};

}  // namespace cgapiano::sdl
