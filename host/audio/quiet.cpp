#include "host/audio/quiet.h"

#include <dlfcn.h>

namespace cgapiano::out {

namespace {

// ALSA's library prints its configuration errors itself, many lines of them when there is no
// sound card; SDL loads it, so its handler is found once it is loaded and told to keep quiet.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void keep_alsa_quiet() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&quiet_alsa);
  dlclose(alsa);
}

}  // namespace

void keep_libraries_quiet() {
  keep_alsa_quiet();
}

}  // namespace cgapiano::out
