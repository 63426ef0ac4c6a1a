// The sound libraries' own lines kept off standard error, in one place: the program says what
// matters in one line of its own ("no audio device (...)", "went away", "ran dry").
#pragma once

namespace cgapiano::out {

// Call first thing in main, before any thread starts and before any library is used: it sets
// the environment, and installs ALSA's error handler before the first call of any library that
// uses ALSA (SDL's drivers, the MIDI port, ALSA's plug-ins).
void quiet_sound_libraries();

}  // namespace cgapiano::out
