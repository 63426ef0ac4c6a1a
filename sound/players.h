// Playing tunes note by note, with a finger on the sounding key.
#pragma once

#include <cstdint>

#include "data/tunes.h"

namespace cgapiano {

inline constexpr std::int16_t PLAY_DONE = 0;
inline constexpr std::int16_t PLAY_STOPPED = -1;
inline constexpr std::int16_t PLAY_OPEN_FAILED = -2;

inline constexpr std::uint8_t ESC = 27;

// Esc or any mouse button stops it.
std::int16_t play_tune_with_keys(Tune tune);
// Draws nothing; only a mouse button stops it.
std::int16_t play_tune_plain(Tune tune);
// An SND file read record by record while it plays; name relative to the current directory.
std::int16_t play_tune_file(const char* name);
// Entry `index` of the tune list: 0..8 built in, 9 and up files.
std::int16_t play_tune_by_index(std::int16_t index);

// Draw the finger image, or the plain image, of a key at its marker place; both store that
// place in SavedPointer first.
void mark_key(std::int16_t key, std::int16_t white);
void unmark_key(std::int16_t key, std::int16_t white);

}  // namespace cgapiano
