#include "host/audio/quiet.h"

#include <dlfcn.h>

namespace cgapiano::out {

namespace {
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void say_nothing(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

// ALSA's library prints its configuration errors and each underrun it recovers from itself,
// many lines of them where there is no sound card. Its handler is one for the process: it is
// installed here, with the library loaded (and kept loaded) where it is installed, so that SDL,
// RtMidi and ALSA's plug-ins all meet it whether they link the library or load it later.
void quiet_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (!alsa) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&say_nothing);
}

}  // namespace cgapiano::out
