// The machine's time from the host's steady clock: the one place the one becomes the other.
#pragma once

#include <chrono>

#include "pc/host.h"

namespace cgapiano::out {

class MachineClock {
 public:
  using Host = std::chrono::steady_clock;
  // Machine time 0 is `origin`.
  explicit MachineClock(Host::time_point origin = Host::now()) : origin_(origin) {}

  // Machine time at host time `t`; 0 before the origin.
  pc::Nanos at(Host::time_point t) const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin_).count();
    return ns > 0 ? static_cast<pc::Nanos>(ns) : 0;
  }
  pc::Nanos now() const { return at(Host::now()); }
  // The host time at machine time `t`.
  Host::time_point when(pc::Nanos t) const { return origin_ + std::chrono::nanoseconds(t); }

 private:
  Host::time_point origin_;
};

}  // namespace cgapiano::out
