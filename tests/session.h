// The whole program on the test host, driven by a piano-sim script, with changes to the
// directory at set virtual times; and scripts that walk the tune menu to an entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frame/startup.h"
#include "host/sim/script.h"
#include "host/sim/virtual_host.h"
#include "pc/host.h"
#include "sound/tone.h"
#include "tests/test_host.h"

namespace cgapiano::testing {

inline constexpr double NANOS = 1e9;

class Session {
 public:
  explicit Session(const std::string& script_text) {
    std::string error;
    if (!sim::parse_script(script_text, script_, error)) throw std::invalid_argument(error);
  }
  // Something the test does to the machine's directory (or anything else) at `seconds`.
  void at(double seconds, std::function<void()> change) {
    changes_.emplace_back(static_cast<pc::Nanos>(seconds * NANOS), std::move(change));
  }
  pc::Outcome run(double seconds) {
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto until = static_cast<pc::Nanos>(seconds * NANOS);
    host.on_service = [this, until](TestHost& h) {
      while (next_event_ < script_.events.size() && script_.events[next_event_].at <= h.clock)
        sim::apply_input(script_.events[next_event_++]);
      while (next_change_ < changes_.size() && changes_[next_change_].first <= h.clock)
        changes_[next_change_++].second();
      if (h.clock >= until) pc::request_stop();
    };
    return pc::run(host, script_.config, piano_main);
  }
  // Divisors the speaker began sounding at from `from` seconds on, before `to`.
  std::vector<std::uint32_t> notes(double from, double to = 1e9) const {
    std::vector<std::uint32_t> out;
    for (const SpeakerChange& c : host.speaker_log)
      if (c.divisor != 0 && c.at >= from * NANOS && c.at < to * NANOS) out.push_back(c.divisor);
    return out;
  }

  TestHost host;

 private:
  sim::Script script_;
  std::vector<std::pair<pc::Nanos, std::function<void()>>> changes_;
  std::size_t next_event_ = 0, next_change_ = 0;
};

// A click at pixel (x, y) at `t`, released a tenth of a second later.
inline std::string click_at(double t, int x, int y) {
  return "at " + std::to_string(t) + " move " + std::to_string(x) + " " + std::to_string(y) +
         "\nat " + std::to_string(t) + " down\nat " + std::to_string(t + 0.1) + " up\n";
}

// Walks the menu as a user does: each opening and each More fills a page of 20 cells from where
// the last page stopped, wrapping at the end of the list.
class MenuWalk {
 public:
  explicit MenuWalk(int tunes) : tunes_(tunes) {}

  // Opens the menu at `t`, turns pages until `entry` shows, and clicks it; `t` becomes the time
  // of that last click.
  std::string play(int entry, double& t) {
    std::string s = click_at(t, 80, 170);  // TunesArea, then More where the pointer rests
    for (;;) {
      const int first = next_;
      next_ = (next_ + 20) % tunes_;
      for (int cell = 0; cell < 20; ++cell) {
        if ((first + cell) % tunes_ != entry) continue;
        t += 0.5;
        return s + click_at(t, 80 * (cell % 4) + 40, 24 * (cell / 4) + 12);
      }
      t += 0.5;
      s += click_at(t, 80, 170);
    }
  }

 private:
  int tunes_;
  int next_ = 0;
};

// One SND record, and a file of one note of `hz` for `ticks`.
inline std::string snd_note(int hz, int ticks) {
  return {static_cast<char>(hz & 0xFF), static_cast<char>(hz >> 8), static_cast<char>(ticks)};
}
inline std::uint32_t divisor_of(int hz) {
  return tone_divisor(static_cast<std::int16_t>(hz));
}

}  // namespace cgapiano::testing
