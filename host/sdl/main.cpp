// cgapiano on the desktop: the piano on the stand-in PC, in a window.
#include "frame/startup.h"
#include "host/audio/outputs.h"
#include "host/audio/quiet.h"
#include "host/sdl/sdl_host.h"

int main() {
  // Before any thread starts: the sound libraries print nothing of their own.
  cgapiano::out::quiet_alsa();
  cgapiano::out::quiet_outputs();
  cgapiano::sdl::SdlHost host;
  return cgapiano::pc::run(host, host.config(), cgapiano::piano_main).status;
}
