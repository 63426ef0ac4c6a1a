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

pc::Nanos play_length(const std::function<bool(Record&)>& next) {
  sim::VirtualHost host;
  pc::Nanos end = 0;
  pc::run(host, pc::Config{}, [&] {
    Record r;
    while (next(r)) {
      play_tone(r.frequency, static_cast<std::int16_t>(r.duration));
      // Only the clock matters here; the speaker's changes would grow with the file.
      host.speaker_log.clear();
    }
    end = host.now();
  });
  return end;
}

}  // namespace cgapiano::sndtool
