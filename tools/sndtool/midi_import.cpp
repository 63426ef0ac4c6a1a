#include "tools/sndtool/midi_import.h"

#include <algorithm>

#include "data/tunes.h"
#include "tools/sndtool/midi_pitch.h"
#include "tools/sndtool/tempo_map.h"

namespace cgapiano::sndtool {

namespace {

constexpr int CHANNELS = 16;
constexpr int MAX_DURATION = 255;
constexpr int RPN_MSB = 101, RPN_LSB = 100, DATA_ENTRY = 6, DATA_ENTRY_FINE = 38;
constexpr int NO_RPN = 127;

// From this MIDI tick on, the tune sounds `frequency` (REST_FREQUENCY for silence).
struct Boundary {
  std::uint64_t tick;
  std::int16_t frequency;
};

bool takes(const MidiEvent& e, const ImportOptions& o) {
  return !o.channel || e.channel == *o.channel - 1;
}

std::size_t note_count(const MidiTrack& t, const ImportOptions& o) {
  return std::count_if(t.events.begin(), t.events.end(), [&](const MidiEvent& e) {
    return e.kind == MidiKind::NoteOn && takes(e, o);
  });
}

// Follows the notes of one track and keeps the highest.
class Voice {
 public:
  Voice(const ImportOptions& options, ImportReport& report) : options_(options), report_(report) {}

  void take(const MidiEvent& e) {
    if (!takes(e, options_)) return;
    Channel& c = channels_[e.channel];
    switch (e.kind) {
      case MidiKind::NoteOn:
        end_note(e.channel, e.a, e.tick);  // a re-struck note starts anew
        start_note(e);
        break;
      case MidiKind::NoteOff:
        end_note(e.channel, e.a, e.tick);
        break;
      case MidiKind::PitchBend:
        c.bend = e.a;
        break;
      case MidiKind::Controller:
        controller(c, e.a, e.b);
        break;
      default:
        break;
    }
  }

  // After every event of one tick: the tune changes where the highest note does.
  void settle(std::uint64_t tick, std::vector<Boundary>& out) {
    const Sounding* top = nullptr;
    std::int16_t top_frequency = REST_FREQUENCY;
    for (const Sounding& s : sounding_) {
      const Channel& c = channels_[s.channel];
      const std::int16_t f = note_frequency(s.note, c.bend, c.bend_range);
      if (!top || f > top_frequency || (f == top_frequency && s.strike > top->strike)) {
        top = &s;
        top_frequency = f;
      }
    }
    const std::uint64_t strike = top ? top->strike : 0;
    if (strike == heard_strike_ && top_frequency == heard_frequency_) return;
    if (top && !voiced_[strike - 1]) {
      voiced_[strike - 1] = true;
      ++voiced_count_;
    }
    heard_strike_ = strike;
    heard_frequency_ = top_frequency;
    out.push_back({tick, top_frequency});
  }

  // Notes never heard: covered by a higher one, not counting those with no length at all.
  std::size_t covered() const { return voiced_.size() - voiced_count_ - zero_length_; }
  std::size_t zero_length() const { return zero_length_; }

 private:
  struct Channel {
    int bend = 0;
    double bend_range = DEFAULT_BEND_RANGE;
    int rpn_msb = NO_RPN, rpn_lsb = NO_RPN;
  };
  struct Sounding {
    int channel, key, note;
    std::uint64_t strike;  // 1.. in order of note-ons
    std::uint64_t start;
  };

  static void controller(Channel& c, int number, int value) {
    if (number == RPN_MSB) c.rpn_msb = value;
    if (number == RPN_LSB) c.rpn_lsb = value;
    if (c.rpn_msb != 0 || c.rpn_lsb != 0) return;  // only RPN 0, the bend range, is ours
    const double semitones = static_cast<int>(c.bend_range);
    if (number == DATA_ENTRY) c.bend_range = value + (c.bend_range - semitones);
    if (number == DATA_ENTRY_FINE) c.bend_range = semitones + value / 100.0;
  }

  void start_note(const MidiEvent& e) {
    int note = e.a + options_.transpose;
    const bool on_keys = note >= FIRST_KEY_NOTE && note <= LAST_KEY_NOTE;
    if (!on_keys && options_.fold) {
      note = fold_note(note);
      ++report_.folded;
    } else if (!on_keys) {
      ++report_.beyond_keys;
    }
    ++report_.notes;
    voiced_.push_back(false);
    sounding_.push_back({e.channel, e.a, note, voiced_.size(), e.tick});
  }

  void end_note(int channel, int key, std::uint64_t tick) {
    const auto s = std::find_if(sounding_.begin(), sounding_.end(), [&](const Sounding& n) {
      return n.channel == channel && n.key == key;
    });
    if (s == sounding_.end()) return;
    if (s->start == tick && !voiced_[s->strike - 1]) ++zero_length_;
    sounding_.erase(s);
  }

  const ImportOptions& options_;
  ImportReport& report_;
  Channel channels_[CHANNELS];
  std::vector<Sounding> sounding_;
  std::vector<bool> voiced_;  // by strike
  std::size_t voiced_count_ = 0, zero_length_ = 0;
  std::uint64_t heard_strike_ = 0;
  std::int16_t heard_frequency_ = REST_FREQUENCY;
};

std::vector<Boundary> reduce_to_one_voice(const MidiTrack& track, std::uint64_t end,
                                          const ImportOptions& options, ImportReport& report) {
  std::vector<Boundary> out{{0, REST_FREQUENCY}};
  Voice voice(options, report);
  const std::vector<MidiEvent>& events = track.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    voice.take(events[i]);
    if (i + 1 == events.size() || events[i + 1].tick != events[i].tick)
      voice.settle(events[i].tick, out);
  }
  out.push_back({end, REST_FREQUENCY});  // the end: its frequency is never used
  report.covered = voice.covered();
  report.too_short = voice.zero_length();
  return out;
}

void append_record(std::vector<Record>& records, std::int16_t frequency, std::uint64_t ticks,
                   ImportReport& report) {
  if (frequency == REST_FREQUENCY && !records.empty() &&
      records.back().frequency == REST_FREQUENCY) {
    // A note too short to keep left two rests side by side: they are one silence.
    ticks += records.back().duration;
    records.pop_back();
    if (ticks > MAX_DURATION) --report.split;
  }
  if (ticks > MAX_DURATION) ++report.split;
  for (; ticks > MAX_DURATION; ticks -= MAX_DURATION) records.push_back({frequency, MAX_DURATION});
  if (ticks > 0) records.push_back({frequency, static_cast<int>(ticks)});
}

// Each boundary is rounded to its nearest clock tick, so the rounding never adds up.
MidiError to_records(const std::vector<Boundary>& bounds, const TempoMap& tempo,
                     std::size_t end_offset, Imported& result) {
  std::uint64_t start = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    std::uint64_t next = 0;
    if (!tempo.clock_tick(bounds[i + 1].tick, next))
      return {end_offset, "the tune would play for longer than a day"};
    const std::int16_t f = bounds[i].frequency;
    if (next == start && f != REST_FREQUENCY) ++result.report.too_short;
    if (next > start) append_record(result.records, f, next - start, result.report);
    start = next;
  }
  return {};
}

// The track the options name, or the one with the most notes.
MidiError choose_track(const MidiFile& file, const ImportOptions& options, ImportReport& report) {
  report.tracks = static_cast<int>(file.tracks.size());
  if (options.track) {
    if (*options.track < 1 || *options.track > report.tracks)
      return {0, "there is no track " + std::to_string(*options.track) + "; the file has " +
                     std::to_string(report.tracks)};
    report.track = *options.track;
  } else {
    std::size_t most = 0;
    report.track = 1;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
      const std::size_t n = note_count(file.tracks[i], options);
      if (n > most) {
        most = n;
        report.track = static_cast<int>(i) + 1;
      }
    }
    report.track_picked = report.tracks > 1;
  }
  const MidiTrack& t = file.tracks[report.track - 1];
  if (note_count(t, options) == 0) {
    std::string where = "track " + std::to_string(report.track);
    if (options.channel) where = "channel " + std::to_string(*options.channel) + " of " + where;
    return {t.offset, where + " has no notes"};
  }
  return {};
}

}  // namespace

Imported import_midi(std::string_view bytes, const ImportOptions& options) {
  Imported result;
  MidiFile file;
  result.error = read_midi(bytes, file);
  if (!result.error.message.empty()) return result;
  result.error = choose_track(file, options, result.report);
  if (!result.error.message.empty()) return result;

  std::vector<MidiEvent> tempos;
  std::uint64_t end = 0;
  std::size_t end_offset = 0;
  for (const MidiTrack& t : file.tracks) {
    for (const MidiEvent& e : t.events)
      if (e.kind == MidiKind::Tempo) tempos.push_back(e);
    if (t.end_tick >= end) {
      end = t.end_tick;
      end_offset = t.offset;
    }
  }
  const TempoMap tempo(file.timing, std::move(tempos));
  const std::vector<Boundary> bounds =
      reduce_to_one_voice(file.tracks[result.report.track - 1], end, options, result.report);
  result.error = to_records(bounds, tempo, end_offset, result);
  const bool sounds = std::any_of(result.records.begin(), result.records.end(),
                                  [](const Record& r) { return r.frequency != REST_FREQUENCY; });
  if (result.error.message.empty() && !sounds)
    result.error = {file.tracks[result.report.track - 1].offset, "no note lasts a clock tick"};
  if (!result.error.message.empty()) result.records.clear();
  return result;
}

std::string import_report_text(const ImportReport& r) {
  const auto notes = [](std::size_t n) {
    return std::to_string(n) + (n == 1 ? " note" : " notes");
  };
  std::string out = "track " + std::to_string(r.track) + " of " + std::to_string(r.tracks);
  out += r.track_picked ? ", the one with the most notes" : "";
  out += ": " + notes(r.notes) + "\n";
  const auto line = [&](std::size_t n, const std::string& text) {
    if (n) out += text + "\n";
  };
  line(r.covered, notes(r.covered) + " dropped: a higher note sounded all the while");
  line(r.too_short, notes(r.too_short) + " dropped: shorter than half a clock tick");
  line(r.folded, notes(r.folded) + " folded onto the keys by octaves");
  line(r.beyond_keys, notes(r.beyond_keys) +
                          " beyond the keys kept at their pitch, marking no key (--fold moves "
                          "such notes onto the keys)");
  line(r.split, (r.split == 1 ? "1 note or rest" : std::to_string(r.split) + " notes or rests") +
                    " longer than 255 ticks split into records of 255");
  return out;
}

}  // namespace cgapiano::sndtool
