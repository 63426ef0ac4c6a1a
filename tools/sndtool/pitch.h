// Names of pitches: the piano's frequency table by note name, and the key a frequency shows on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cgapiano::sndtool {

// Octave 2 is row 0 of FrequencyTable.
inline constexpr int LOWEST_OCTAVE = 2;
inline constexpr int HIGHEST_OCTAVE = 8;

// "C4", "F#5": semitone 0..11 of the table row for `octave`.
std::string note_name(int semitone, int octave);
// The name when `frequency` is a value of the table, in sharps.
std::optional<std::string> table_name(std::int16_t frequency);
// The name of the key the piano marks for `frequency`, or nothing when it marks none.
std::optional<std::string> key_name(std::int16_t frequency);

// What the speaker sounds for a frequency of the file: the timer divisor and its pitch in Hz.
std::uint32_t speaker_divisor(std::int16_t frequency);
double speaker_hertz(std::int16_t frequency);

}  // namespace cgapiano::sndtool
