// What an output asks of the speaker's stream each time its device wants sound, and what it gets
// back. Frames are at the output's rate; a frame is the output's channels, interleaved.
#pragma once

#include <cstdint>

namespace cgapiano::audio {

struct Pull {
  int frames = 0;  // new frames wanted, at least (0 with `began` or `between`)
  // Frames the device still holds ahead of the new ones, or -1 when it does not say.
  int held = -1;
  // The device has just begun to play what it was given since it started or resumed, `held`
  // frames of it in all: the clocks may be tied at once.
  bool began = false;
  // No request: a change is waiting, and may be written over what the device holds.
  bool between = false;
  // Times the device has said it ran dry so far (a device that says what it holds says this
  // too; one that does not is judged by the pace of its pulls).
  std::uint64_t dry_runs = 0;
};

struct Pulled {
  int frames = 0;     // frames written in all
  int back = 0;       // the first `back` of them take the place of the last `back` written before
  bool rest = false;  // all is silent: the device may rest after these, until it is woken
  bool ran_dry = false;  // the device ran dry since the last pull: it wants more buffer
};

}  // namespace cgapiano::audio
