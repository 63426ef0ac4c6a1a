// The display going away under the program (its server ended, or another client killed the
// window) ends it the way closing the window does, with a line saying why.
#pragma once

namespace cgapiano::sdl {

// Once SDL's video is up: on X11, a lost connection ends the process at once with status 0 and
// one line on standard error (the display library would otherwise exit with status 1 from
// wherever it noticed). Elsewhere it does nothing.
void end_silently_when_display_lost();

}  // namespace cgapiano::sdl
