// A small host for running pieces of the program on the stand-in PC in tests.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/sim/virtual_host.h"
#include "pc/host.h"

namespace cgapiano::testing {

using sim::SpeakerChange;

class TestHost : public sim::VirtualHost {
 public:
  void service() override {
    VirtualHost::service();
    ++services;
    if (on_service) on_service(*this);
  }
  // This host does not know when its input comes, so it looks again every millisecond.
  void idle(pc::Nanos until) override {
    clock = std::max(clock, std::min(until, clock + 1000000));
    ++idles;
    if (on_service) on_service(*this);
  }
  void console(std::string_view bytes) override { console_text += bytes; }
  void video_mode(int mode) override { modes.push_back(mode); }

  long services = 0, idles = 0;
  std::string console_text;
  std::vector<int> modes;
  std::function<void(TestHost&)> on_service;
};

// Runs `body` as the program on a fresh machine.
inline pc::Outcome run_on_machine(TestHost& host, const std::function<void()>& body,
                                  pc::Config config = {}) {
  return pc::run(host, config, body);
}

}  // namespace cgapiano::testing
