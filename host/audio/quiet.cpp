#include "host/audio/quiet.h"

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace cgapiano::out {

namespace {

// ALSA's library prints its configuration errors and each underrun it recovers from itself,
// many lines of them where there is no sound card. Its handler is one for the process: it is
// installed here, with the library loaded (and kept loaded) where it is installed, so that SDL,
// RtMidi and ALSA's plug-ins all meet it whether they link the library or load it later.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_library() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (!alsa) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&quiet_alsa);
}

// libpulse prints its errors to standard error ("Failed to create secure directory", five times,
// where HOME cannot be written and XDG_RUNTIME_DIR is unset), and no log level its environment
// sets hides an error; its environment can send them to the system log instead, which it reads
// once, at its first line. A user who asked for its log in any way keeps it as asked.
void quiet_pulseaudio_library() {
  for (const char* asked : {"PULSE_LOG", "PULSE_LOG_SYSLOG", "PULSE_LOG_JOURNAL"})
    if (std::getenv(asked)) return;
  setenv("PULSE_LOG_SYSLOG", "1", 0);
}

}  // namespace

void quiet_sound_libraries() {
  quiet_alsa_library();
  quiet_pulseaudio_library();
}

}  // namespace cgapiano::out
