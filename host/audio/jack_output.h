// The speaker as a client of a JACK server: which of the server's ports it plays on and what the
// server gives it to play at, apart so that they are tested without a server. The output itself
// is jack_output.cpp's row in the table.
#pragma once

#include <string>
#include <vector>

namespace cgapiano::out::jack {

// The server's physical playback ports (a list ending with a null, or none) that the speaker's
// one port is connected to: the first two, the pair a stereo card has at its front.
std::vector<std::string> playback_targets(const char* const* ports);

// Whether the server's rate and period can be played as they are.
bool usable(unsigned rate, unsigned period);

}  // namespace cgapiano::out::jack
