#include "tools/sndtool/midi_export.h"

#include "data/tunes.h"
#include "tools/sndtool/midi_file.h"
#include "tools/sndtool/midi_pitch.h"

namespace cgapiano::sndtool {

namespace {
constexpr int CHANNEL = 0;
constexpr int VELOCITY = 100;

enum Why { NO_DURATION_BYTE, NO_TIME, NOT_A_PITCH, UNREACHABLE, WHY_COUNT };
constexpr const char* WHY_TEXT[WHY_COUNT] = {
    "left out, having no duration byte (no time to play)",
    "left out, lasting 0 ticks (a MIDI note cannot)",
    "kept as rests, having a frequency of 0 or below (no MIDI note sounds it)",
    "kept as rests, having a frequency no MIDI note reaches with a bend of 2 semitones",
};
}  // namespace

Exported export_midi(const std::vector<Record>& records) {
  Exported result;
  std::vector<std::size_t> left_out[WHY_COUNT];
  MidiWriter w(EXPORT_TICKS_PER_QUARTER);
  w.tempo(0, EXPORT_TEMPO);
  std::uint64_t tick = 0;
  int bend = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.duration <= 0) {
      left_out[r.duration < 0 ? NO_DURATION_BYTE : NO_TIME].push_back(i + 1);
      continue;
    }
    if (r.frequency != REST_FREQUENCY) {
      const std::optional<MidiPitch> p = midi_pitch(r.frequency);
      if (p) {
        if (p->bend != bend) w.pitch_bend(tick, CHANNEL, p->bend);
        bend = p->bend;
        w.note_on(tick, CHANNEL, p->note, VELOCITY);
        w.note_off(tick + r.duration, CHANNEL, p->note);
      } else {
        left_out[r.frequency <= 0 ? NOT_A_PITCH : UNREACHABLE].push_back(i + 1);
      }
    }
    tick += r.duration;
  }
  result.bytes = w.finish(tick);
  for (int why = 0; why < WHY_COUNT; ++why)
    if (!left_out[why].empty()) result.left_out.push_back({WHY_TEXT[why], left_out[why]});
  return result;
}

std::string export_report_text(const std::vector<Unexported>& left_out) {
  std::string out;
  for (const Unexported& u : left_out) {
    out += u.why + (u.records.size() == 1 ? ": record" : ": records");
    for (std::size_t i = 0; i < u.records.size(); ++i)
      out += (i ? ", " : " ") + std::to_string(u.records[i]);
    out += "\n";
  }
  return out;
}

}  // namespace cgapiano::sndtool
