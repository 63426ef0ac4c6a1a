// The program's entry point: the machine tests, start-up, and the shutdown sequence.
#pragma once

#include <cstdint>

namespace cgapiano {

inline constexpr std::int16_t MICKEYS_X = 4;
inline constexpr std::int16_t MICKEYS_Y = 8;
inline constexpr std::int16_t POINTER_HOT_SPOT_X = 6;
inline constexpr std::int16_t POINTER_HOT_SPOT_Y = 0;
inline constexpr std::int16_t START_POINTER_X = 160;
inline constexpr std::int16_t START_POINTER_Y = 160;

inline constexpr const char* MESSAGE_MONOCHROME =
    "Sorry... CGA or Compatible Video Adapter Required.\n";
inline constexpr const char* MESSAGE_NO_DRIVER =
    "Sorry... Microsoft Compatible mouse Driver not found!\n";
inline constexpr const char* MESSAGE_NO_MOUSE =
    "Sorry... Microsoft Compatible Mouse not responding!\n";

// Runs the whole program and ends it with exit status 0.
void piano_main();

// Ends the program: status 0 always.
[[noreturn]] void end_program();

}  // namespace cgapiano
