// Reading the simulated host's trace in tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace cgapiano::testing {

struct TraceLine {
  double time;
  std::string event;
};

inline std::vector<TraceLine> trace_lines(const std::string& trace) {
  std::vector<TraceLine> lines;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    lines.push_back({std::stod(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}

// The events alone, without their times.
inline std::vector<std::string> trace_events(const std::string& trace) {
  std::vector<std::string> events;
  for (const TraceLine& l : trace_lines(trace)) events.push_back(l.event);
  return events;
}

// Events that start with `prefix`, between two times.
inline std::vector<TraceLine> trace_between(const std::string& trace, double from, double to,
                                            const std::string& prefix = "") {
  std::vector<TraceLine> out;
  for (const TraceLine& l : trace_lines(trace))
    if (l.time >= from && l.time < to && l.event.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// A click that cuts the start-up tune short, so the piano screen is up by 0.5 s.
inline constexpr const char* SKIP_TITLE = "at 0.1 down\nat 0.2 up\n";

}  // namespace cgapiano::testing
