#include "tools/sndtool/midi_export.h"

#include "data/tunes.h"
#include "tools/sndtool/info.h"
#include "tools/sndtool/midi_file.h"
#include "tools/sndtool/midi_pitch.h"

namespace cgapiano::sndtool {

namespace {
constexpr int CHANNEL = 0;
constexpr int VELOCITY = 100;
constexpr int RPN_MSB = 101, RPN_LSB = 100, DATA_ENTRY = 6, DATA_ENTRY_FINE = 38, NO_RPN = 127;

enum Why { NO_DURATION_BYTE, NO_TIME, NOT_A_PITCH, WHY_COUNT };
constexpr const char* WHY_TEXT[WHY_COUNT] = {
    "left out, having no duration byte (no time to play)",
    "left out, lasting 0 ticks (a MIDI note cannot)",
    "kept as rests, having a frequency of 0 or below (no MIDI note sounds it)",
};

// The bend range by RPN 0, then the null RPN, so a stray data entry changes nothing.
void set_bend_range(MidiWriter& w, std::uint64_t tick, BendRange r) {
  w.controller(tick, CHANNEL, RPN_MSB, 0);
  w.controller(tick, CHANNEL, RPN_LSB, 0);
  w.controller(tick, CHANNEL, DATA_ENTRY, r.semitones);
  w.controller(tick, CHANNEL, DATA_ENTRY_FINE, r.cents);
  w.controller(tick, CHANNEL, RPN_MSB, NO_RPN);
  w.controller(tick, CHANNEL, RPN_LSB, NO_RPN);
}
}  // namespace

Exported export_midi(const std::vector<Record>& records) {
  Exported result;
  Unexported left_out[WHY_COUNT];
  for (int why = 0; why < WHY_COUNT; ++why) left_out[why].why = WHY_TEXT[why];
  const auto leave_out = [&](Why why, std::size_t number) {
    Unexported& u = left_out[why];
    if (u.records.size() < FINDING_RECORDS_KEPT) u.records.push_back(number);
    ++u.count;
  };
  MidiWriter w(EXPORT_TICKS_PER_QUARTER);
  w.tempo(0, EXPORT_TEMPO);
  std::uint64_t tick = 0;
  int bend = 0;
  BendRange range;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.duration <= 0) {
      leave_out(r.duration < 0 ? NO_DURATION_BYTE : NO_TIME, i + 1);
      continue;
    }
    if (r.frequency != REST_FREQUENCY) {
      const std::optional<MidiPitch> p = midi_pitch(r.frequency, range);
      if (p) {
        if (p->range != range) set_bend_range(w, tick, p->range);
        range = p->range;
        if (p->bend != bend) w.pitch_bend(tick, CHANNEL, p->bend);
        bend = p->bend;
        w.note_on(tick, CHANNEL, p->note, VELOCITY);
        w.note_off(tick + r.duration, CHANNEL, p->note);
      } else {
        leave_out(NOT_A_PITCH, i + 1);
      }
    }
    tick += r.duration;
  }
  result.bytes = w.finish(tick);
  for (Unexported& u : left_out)
    if (u.count) result.left_out.push_back(std::move(u));
  return result;
}

std::string export_report_text(const std::vector<Unexported>& left_out) {
  std::string out;
  for (const Unexported& u : left_out) out += u.why + ": " + record_list(u.records, u.count) + "\n";
  return out;
}

}  // namespace cgapiano::sndtool
