#include "tools/sndtool/timeline.h"

#include "pc/host.h"
#include "sound/tone.h"

namespace cgapiano::sndtool {

namespace {

// A virtual clock: every service costs a microsecond and idling jumps to the asked time.
class RecordingHost : public pc::Host {
 public:
  explicit RecordingHost(Timeline& t) : timeline_(t) {}
  pc::Nanos now() override { return clock_; }
  void service() override { clock_ += SERVICE_NANOS; }
  void idle(pc::Nanos until) override {
    if (until > clock_) clock_ = until;
  }
  void speaker(pc::Nanos at, std::uint32_t divisor) override {
    timeline_.changes.push_back({at, divisor});
  }
  void console(std::string_view) override {}

 private:
  static constexpr pc::Nanos SERVICE_NANOS = 1000;
  pc::Nanos clock_ = 0;
  Timeline& timeline_;
};

}  // namespace

Timeline play_records(const std::vector<Record>& records) {
  Timeline t;
  t.notes.reserve(records.size());
  RecordingHost host(t);
  pc::run(host, pc::Config{}, [&] {
    for (const Record& r : records) {
      const pc::Nanos start = host.now();
      play_tone(r.frequency, static_cast<std::int16_t>(r.duration));
      t.notes.push_back({start, host.now()});
    }
    t.end = host.now();
  });
  return t;
}

}  // namespace cgapiano::sndtool
