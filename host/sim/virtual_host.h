// A host on a virtual clock: every service costs SERVICE_COST, idling moves the clock on instead
// of waiting, and the speaker's changes are kept. piano-sim, the tests, the fuzz targets and
// sndtool each build their host on it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/sim/script.h"
#include "pc/host.h"

namespace cgapiano::sim {

// Virtual time that every service of the machine costs.
inline constexpr pc::Nanos SERVICE_COST = 1000;

using pc::SpeakerChange;

class VirtualHost : public pc::Host {
 public:
  pc::Nanos now() override { return clock; }
  void service() override { clock += SERVICE_COST; }
  void idle(pc::Nanos until) override {
    if (until > clock) clock = until;
  }
  void speaker(pc::Nanos at, std::uint32_t divisor) override {
    speaker_log.push_back({at, divisor});
  }
  void console(std::string_view) override {}

  pc::Nanos clock = 0;
  std::vector<SpeakerChange> speaker_log;
};

// Hands a script's input line (move, mickeys, down, up, type, key) to the machine. Returns false,
// doing nothing, for the other commands, which the host running the script carries out.
bool apply_input(const Event& e);

}  // namespace cgapiano::sim
