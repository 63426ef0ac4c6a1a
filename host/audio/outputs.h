// The table of outputs: every output compiled here, in order of preference, and the choice among
// them that the environment makes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "host/audio/output.h"

namespace cgapiano::out {

// In order of preference; each row is there only where its library was found at build time.
std::span<const OutputRow* const> outputs();

// Each row's quiet(), for main to call before any thread starts.
void quiet_outputs();

// The rows to try, in order. `forced` (CGAPIANO_AUDIO) names rows, separated by commas: only
// those are tried. Else `sdl_driver` (SDL_AUDIODRIVER; its first word, as SDL's own list is
// separated by commas) picks the rows that answer for it, or those that take any word. With
// neither (null or empty), every row. Words of `forced` that name no row are put in `unknown`
// (separated by spaces); when none of them names a row, every row is tried.
std::vector<const OutputRow*> choose(std::span<const OutputRow* const> rows, const char* forced,
                                     const char* sdl_driver, std::string& unknown);

}  // namespace cgapiano::out
