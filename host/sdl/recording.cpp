#include "host/sdl/recording.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "host/record/save.h"
#include "host/sdl/main_options.h"

namespace cgapiano::sdl {

namespace {
// How long a second way out waits for the first one's write (a slow disk syncing it) before it
// ends the program without it.
constexpr auto WRITE_WAIT = std::chrono::seconds(5);
}  // namespace

bool Recording::open(const std::string& path, std::string& error) {
  shown_ = quote_name(path);
  if (!record::can_record_to(path, error, shown_)) return false;
  // A process killed while it wrote this file left its temporary one: it goes now.
  record::remove_stale_temporaries(path);
  if (path.starts_with('/')) {
    path_ = path;
    return true;
  }
  std::vector<char> here(4096);
  while (!::getcwd(here.data(), here.size())) {
    if (errno != ERANGE) {
      error = shown_ + ": the working directory cannot be found";
      return false;
    }
    here.resize(here.size() * 2);
  }
  path_ = std::string(here.data()) + "/" + path;
  return true;
}

void Recording::speaker(pc::Nanos at, std::uint32_t divisor) {
  const bool played = record::played_by_user_now();
  const std::lock_guard<std::timed_mutex> hold(lock_);
  if (!saved_) recorder_.speaker(at, divisor, played);
}

bool Recording::save() {
  const std::unique_lock<std::timed_mutex> hold(lock_, WRITE_WAIT);
  if (!hold.owns_lock()) return false;
  if (!on() || saved_) return written_;
  saved_ = true;
  std::string message;
  const record::Saved saved = record::save_recording(path_, recorder_, message, shown_);
  written_ = saved != record::Saved::Failed;
  std::fprintf(stderr, "cgapiano: %s\n", message.c_str());
  return written_;
}

}  // namespace cgapiano::sdl
