// cgapiano on the desktop: the piano on the stand-in PC, in a window.
#include "frame/startup.h"
#include "host/audio/quiet.h"
#include "host/sdl/sdl_host.h"

int main() {
  cgapiano::out::quiet_sound_libraries();
  cgapiano::sdl::SdlHost host;
  return cgapiano::pc::run(host, host.config(), cgapiano::piano_main).status;
}
