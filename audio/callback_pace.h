// The pace of a device's pulls, for a device that does not say what it holds: whether it has
// settled to its even pace (a tie of the clocks made before that is off), and whether a pull came
// so late after the one before that the device ran dry. Times in nanoseconds on any one clock.
#pragma once

#include <array>
#include <cstdint>

namespace cgapiano::audio {

class CallbackPace {
 public:
  // A device that pulls `period_ns` worth at a time; `may_run_dry`: a late pull means sound was
  // missed (a device that paces itself, such as a file, only runs late).
  void reset(std::int64_t period_ns, bool may_run_dry);

  struct Seen {
    bool steady = false;   // the device runs at its pace: the clocks may be tied
    bool ran_dry = false;  // it ran dry just before this pull
  };
  // A pull at `now`.
  Seen pulled(std::int64_t now);

 private:
  std::int64_t period_ = 0;
  bool may_run_dry_ = true;
  int pulls_ = 0;
  std::int64_t last_ = 0;
  std::array<std::int64_t, 3> gaps_{};  // between the last few pulls
  bool steady_ = false;
};

}  // namespace cgapiano::audio
