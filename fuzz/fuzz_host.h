// A host for the fuzz targets: a virtual clock, a hook run at every service, and the speaker's
// state, so a target can check that the program leaves it silent.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "host/sim/virtual_host.h"
#include "pc/host.h"

namespace cgapiano::fuzzing {

class FuzzHost final : public sim::VirtualHost {
 public:
  void service() override {
    VirtualHost::service();
    if (on_service) on_service();
  }
  void idle(pc::Nanos until) override {
    VirtualHost::idle(until);
    if (on_service) on_service();
  }
  void speaker(pc::Nanos at, std::uint32_t divisor) override {
    if (at < last_speaker_at) fail("speaker change out of time order");
    last_speaker_at = at;
    if (divisor > 65536) fail("speaker divisor out of range");
    if (divisor != 0 && sounding == 0) ++notes;
    sounding = divisor;
  }

  pc::Nanos last_speaker_at = 0;
  std::uint32_t sounding = 0;
  long notes = 0;  // times the speaker began to sound
  std::function<void()> on_service;

  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
};

inline constexpr pc::Nanos SECOND = 1000000000ull;

}  // namespace cgapiano::fuzzing
