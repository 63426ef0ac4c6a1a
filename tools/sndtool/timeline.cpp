#include "tools/sndtool/timeline.h"

#include <utility>

#include "host/sim/virtual_host.h"
#include "pc/host.h"
#include "sound/tone.h"

namespace cgapiano::sndtool {

Timeline play_records(const std::vector<Record>& records) {
  Timeline t;
  t.notes.reserve(records.size());
  sim::VirtualHost host;
  pc::run(host, pc::Config{}, [&] {
    for (const Record& r : records) {
      const pc::Nanos start = host.now();
      play_tone(r.frequency, static_cast<std::int16_t>(r.duration));
      t.notes.push_back({start, host.now()});
    }
    t.end = host.now();
  });
  t.changes = std::move(host.speaker_log);
  return t;
}

}  // namespace cgapiano::sndtool
