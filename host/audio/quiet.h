// ALSA's own lines kept off standard error, in one place for every library that uses ALSA (SDL's
// drivers, the MIDI port, ALSA's plug-ins): the program says what matters in a line of its own.
// Each output keeps its own library quiet likewise (OutputRow::quiet).
#pragma once

namespace cgapiano::out {

// Call first thing in main, before any thread starts and before any library makes its first
// call to ALSA.
void quiet_alsa();

}  // namespace cgapiano::out
