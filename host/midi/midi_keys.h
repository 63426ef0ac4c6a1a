// Which piano key a MIDI note plays, and where a press on it goes.
#pragma once

#include <cstdint>
#include <optional>

namespace cgapiano::midi {

struct MidiKey {
  bool white;
  std::int16_t key;   // index into WhiteKeyTable or BlackKeyTable
  std::int16_t x, y;  // pixel the pointer goes to, where a typed shortcut puts it
};

// The key whose band holds the note's equal-tempered pitch, when one of the 36 keys sounds it
// (C3..B5, notes 48..83); nothing for the notes beyond them.
std::optional<MidiKey> key_for_note(int note);

}  // namespace cgapiano::midi
