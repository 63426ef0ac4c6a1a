#include "tools/sndtool/midi_import.h"

#include <algorithm>
#include <bit>

#include "data/tunes.h"
#include "tools/sndtool/midi_pitch.h"
#include "tools/sndtool/tempo_map.h"

namespace cgapiano::sndtool {

namespace {

constexpr int KEYS = 128;
constexpr int MAX_DURATION = 255;
constexpr int RPN_MSB = 101, RPN_LSB = 100, DATA_ENTRY = 6, DATA_ENTRY_FINE = 38;
constexpr int NO_RPN = 127;
constexpr int MAX_TRANSPOSE = 127;

// A note after transposing lies in -127..254; folded, on the keys.
constexpr int NOTE_LOW = -MAX_TRANSPOSE;
constexpr int NOTE_SLOTS = KEYS + 2 * MAX_TRANSPOSE;
constexpr int NOTE_WORDS = (NOTE_SLOTS + 63) / 64;

// What the first reading of the file found.
struct Scan {
  MidiHeader header;
  std::vector<MidiPart> parts;
  std::vector<TempoChange> tempos;
  int tracks = 0;
  std::uint64_t end = 0;       // the latest end of a track, in MIDI ticks
  std::size_t end_offset = 0;  // of the track that ends there
  std::size_t requested = 0;   // where the track the options name starts
};

MidiError scan_file(std::string_view bytes, const ImportOptions& options, Scan& scan) {
  if (MidiError e = read_header(bytes, scan.header); !e.message.empty()) return e;
  ChunkReader chunks(bytes, scan.header.chunks);
  MidiChunk chunk;
  MidiError error;
  while (chunks.next(chunk, error)) {
    if (!chunk.track) continue;
    ++scan.tracks;
    if (options.track && *options.track == scan.tracks) scan.requested = chunk.offset;
    TrackReader reader(bytes, chunk);
    PartCounter counter(scan.tracks, chunk);
    const std::size_t first_tempo = scan.tempos.size();
    MidiEvent e;
    while (reader.next(e)) {
      if (e.kind == MidiKind::Tempo) {
        // A later change at the same tick of the same track replaces the earlier one here, as it
        // would in the map.
        if (scan.tempos.size() > first_tempo && scan.tempos.back().tick == e.tick)
          scan.tempos.back().tempo = e.tempo;
        else
          scan.tempos.push_back({e.tick, e.tempo, static_cast<std::uint32_t>(scan.tempos.size())});
      } else {
        counter.take(e);
      }
    }
    if (!reader.error().message.empty()) return reader.error();
    counter.finish(reader.tick(), scan.parts);
    if (reader.tick() >= scan.end) {
      scan.end = reader.tick();
      scan.end_offset = chunk.offset;
    }
  }
  if (!error.message.empty()) return error;
  if (scan.tracks == 0) return {bytes.size(), "no track in the file"};
  return {};
}

// From this MIDI tick on, the tune sounds `frequency` (REST_FREQUENCY for silence).
struct Boundary {
  std::uint64_t tick;
  std::int16_t frequency;
};

// Follows the notes of the channels taken and keeps the highest. Sounding notes are indexed by
// key and by the note they sound, so each event costs the same however many notes are held.
class Voice {
 public:
  Voice(const ImportOptions& options, std::uint16_t channels, ImportReport& report)
      : options_(options), channels_taken_(channels), report_(report) {}

  void take(const MidiEvent& e) {
    if (!(channels_taken_ & (1u << e.channel))) return;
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
        if (c.bend != e.a) {
          changed_ |= bit(e.channel);
          ++c.bent;
        }
        c.bend = e.a;
        break;
      case MidiKind::Controller:
        if (controller(c, e.a, e.b)) changed_ |= bit(e.channel);
        break;
      default:
        break;
    }
  }

  // After every event of one tick: true when the highest note, so the tune, changes here.
  bool settle(std::uint64_t tick, Boundary& out) {
    std::uint64_t strike = 0;
    std::int16_t frequency = REST_FREQUENCY;
    // A channel's highest note is found again only when its notes or its bend changed.
    for (std::uint16_t left = changed_ & sounding_channels_; left; left &= left - 1) {
      const int ch = std::countr_zero(left);
      top_[ch] = top_of(channels_[ch], top_strike_[ch]);
    }
    changed_ = 0;
    for (std::uint16_t left = sounding_channels_; left; left &= left - 1) {
      const int ch = std::countr_zero(left);
      if (strike == 0 || top_[ch] > frequency ||
          (top_[ch] == frequency && top_strike_[ch] > strike)) {
        strike = top_strike_[ch];
        frequency = top_[ch];
      }
    }
    if (strike == heard_strike_ && frequency == heard_frequency_) return false;
    if (strike && !voiced_[strike - 1]) {
      voiced_[strike - 1] = true;
      ++voiced_count_;
    }
    heard_strike_ = strike;
    heard_frequency_ = frequency;
    out = {tick, frequency};
    return true;
  }

  // Notes never heard: covered by a higher one, not counting those with no length at all.
  std::size_t covered() const { return voiced_.size() - voiced_count_ - zero_length_; }
  std::size_t zero_length() const { return zero_length_; }

 private:
  struct Key {
    bool on = false;
    int note = 0;              // as it sounds: transposed, maybe folded
    std::uint64_t strike = 0;  // 1.. in order of note-ons
    std::uint64_t start = 0;
  };
  struct Channel {
    int bend = 0;
    double bend_range = DEFAULT_BEND_RANGE;
    int rpn_msb = NO_RPN, rpn_lsb = NO_RPN;
    Key keys[KEYS];
    std::uint64_t notes_on[NOTE_WORDS] = {};  // bit note - NOTE_LOW while a key sounds it
    std::uint8_t keys_at[NOTE_SLOTS] = {};    // how many keys sound each note
    int sounding = 0;
    // Frequencies found under the present bend, those of generation `bent`.
    std::int16_t frequency[NOTE_SLOTS] = {};
    std::uint32_t found_in[NOTE_SLOTS] = {};
    std::uint32_t bent = 1;
  };

  static std::uint16_t bit(int channel) { return static_cast<std::uint16_t>(1u << channel); }

  // True when the bend range changed.
  static bool controller(Channel& c, int number, int value) {
    if (number == RPN_MSB) c.rpn_msb = value;
    if (number == RPN_LSB) c.rpn_lsb = value;
    if (c.rpn_msb != 0 || c.rpn_lsb != 0) return false;  // only RPN 0, the bend range, is ours
    const double semitones = static_cast<int>(c.bend_range);
    if (number == DATA_ENTRY) c.bend_range = value + (c.bend_range - semitones);
    if (number == DATA_ENTRY_FINE) c.bend_range = semitones + value / 100.0;
    if (number != DATA_ENTRY && number != DATA_ENTRY_FINE) return false;
    ++c.bent;
    return true;
  }

  static std::int16_t frequency_of(Channel& c, int note) {
    const int slot = note - NOTE_LOW;
    if (c.found_in[slot] != c.bent) {
      c.frequency[slot] = note_frequency(note, c.bend, c.bend_range);
      c.found_in[slot] = c.bent;
    }
    return c.frequency[slot];
  }

  // The latest strike among the keys sounding `note`: folded, they share its pitch class.
  std::uint64_t latest_at(const Channel& c, int note) const {
    if (!options_.fold) {
      const int key = note - options_.transpose;  // the one key that sounds it
      return key >= 0 && key < KEYS && c.keys[key].on ? c.keys[key].strike : 0;
    }
    std::uint64_t latest = 0;
    for (int k = ((note - options_.transpose) % SEMITONES_PER_OCTAVE + SEMITONES_PER_OCTAVE) %
                 SEMITONES_PER_OCTAVE;
         k < KEYS; k += SEMITONES_PER_OCTAVE)
      if (c.keys[k].on && c.keys[k].note == note) latest = std::max(latest, c.keys[k].strike);
    return latest;
  }

  // The highest frequency the channel sounds and, of the notes that sound it, the latest strike.
  std::int16_t top_of(Channel& c, std::uint64_t& strike) const {
    std::int16_t top = 0;
    strike = 0;
    for (int w = NOTE_WORDS - 1; w >= 0; --w) {
      for (std::uint64_t bits = c.notes_on[w]; bits;) {
        const int bit = 63 - std::countl_zero(bits);
        bits &= ~(std::uint64_t{1} << bit);
        const int note = w * 64 + bit + NOTE_LOW;
        const std::int16_t f = frequency_of(c, note);
        // Frequencies never fall as notes rise, so the first lower note that sounds lower ends
        // the notes that tie with the highest (rounding and the limits make a few alike).
        if (strike && f < top) return top;
        top = f;
        strike = std::max(strike, latest_at(c, note));
      }
    }
    return top;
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
    Channel& c = channels_[e.channel];
    c.keys[e.a] = {true, note, voiced_.size(), e.tick};
    changed_ |= bit(e.channel);
    const int slot = note - NOTE_LOW;
    if (c.keys_at[slot]++ == 0) c.notes_on[slot / 64] |= std::uint64_t{1} << (slot % 64);
    if (c.sounding++ == 0) sounding_channels_ |= bit(e.channel);
  }

  void end_note(int channel, int key, std::uint64_t tick) {
    Channel& c = channels_[channel];
    Key& k = c.keys[key];
    if (!k.on) return;
    if (k.start == tick && !voiced_[k.strike - 1]) ++zero_length_;
    k.on = false;
    changed_ |= bit(channel);
    const int slot = k.note - NOTE_LOW;
    if (--c.keys_at[slot] == 0) c.notes_on[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
    if (--c.sounding == 0) sounding_channels_ &= static_cast<std::uint16_t>(~bit(channel));
  }

  static constexpr int SEMITONES_PER_OCTAVE = 12;
  const ImportOptions& options_;
  std::uint16_t channels_taken_;
  ImportReport& report_;
  Channel channels_[MIDI_CHANNELS];
  std::uint16_t sounding_channels_ = 0;
  // Each channel's highest frequency and the latest strike of the notes that sound it, kept
  // side by side for the comparison every tick makes.
  std::int16_t top_[MIDI_CHANNELS] = {};
  std::uint64_t top_strike_[MIDI_CHANNELS] = {};
  std::uint16_t changed_ = 0;  // channels whose top must be found again
  std::vector<bool> voiced_;   // by strike
  std::size_t voiced_count_ = 0, zero_length_ = 0;
  std::uint64_t heard_strike_ = 0;
  std::int16_t heard_frequency_ = REST_FREQUENCY;
};

// Turns the boundaries, as they come, into records: each boundary rounded to its nearest clock
// tick, so the rounding never adds up.
class RecordMaker {
 public:
  RecordMaker(TempoMap& tempo, bool keep_silence, Imported& result)
      : tempo_(tempo), keep_silence_(keep_silence), result_(result) {}

  // False when `tick` lies past a day of music.
  bool change(const Boundary& b) {
    std::uint64_t next = 0;
    if (!tempo_.clock_tick(b.tick, next)) return false;
    if (next == start_ && sounding_ != REST_FREQUENCY) ++result_.report.too_short;
    if (next > start_) {
      if (sounding_ == REST_FREQUENCY) {
        // A note too short to keep leaves two rests side by side: they are one silence.
        rest_ += next - start_;
      } else {
        end_rest();
        append(sounding_, next - start_);
      }
    }
    start_ = next;
    sounding_ = b.frequency;
    return true;
  }

  bool finish(std::uint64_t end) {
    if (!change({end, REST_FREQUENCY})) return false;
    if (keep_silence_) end_rest();
    return true;
  }

 private:
  // The silence before the first note is kept only when asked, as is the silence after the last
  // (which finish leaves).
  void end_rest() {
    if (rest_ > 0 && (keep_silence_ || !result_.records.empty())) append(REST_FREQUENCY, rest_);
    rest_ = 0;
  }
  void append(std::int16_t frequency, std::uint64_t ticks) {
    if (ticks > MAX_DURATION) ++result_.report.split;
    for (; ticks > MAX_DURATION; ticks -= MAX_DURATION)
      result_.records.push_back({frequency, MAX_DURATION});
    result_.records.push_back({frequency, static_cast<int>(ticks)});
  }

  TempoMap& tempo_;
  bool keep_silence_;
  Imported& result_;
  std::uint64_t start_ = 0;  // the clock tick the present sound began at
  std::int16_t sounding_ = REST_FREQUENCY;
  std::uint64_t rest_ = 0;  // silence not written yet
};

// The notes of the part taken, read again from its track.
MidiError make_records(std::string_view bytes, const Scan& scan, const PartChoice& choice,
                       const ImportOptions& options, Imported& result) {
  TempoMap tempo(scan.header.timing, scan.tempos);
  RecordMaker maker(tempo, options.keep_silence, result);
  Voice voice(options, choice.channels, result.report);
  const MidiChunk* chunk = nullptr;
  for (const MidiPart& p : scan.parts)
    if (p.track == choice.track) chunk = &p.chunk;
  const MidiError too_long = {scan.end_offset, "the tune would play for longer than a day"};
  TrackReader reader(bytes, *chunk);
  MidiEvent e, next;
  bool more = reader.next(e);
  while (more) {
    voice.take(e);
    more = reader.next(next);
    Boundary b;
    // The tune changes only once every event of a tick is in.
    if ((!more || next.tick != e.tick) && voice.settle(e.tick, b) && !maker.change(b))
      return too_long;
    e = next;
  }
  if (!maker.finish(scan.end)) return too_long;
  result.report.covered = voice.covered();
  result.report.too_short += voice.zero_length();
  const bool sounds = std::any_of(result.records.begin(), result.records.end(),
                                  [](const Record& r) { return r.frequency != REST_FREQUENCY; });
  if (!sounds) return {chunk->offset, "no note lasts a clock tick"};
  return {};
}

}  // namespace

Imported import_midi(std::string_view bytes, const ImportOptions& options) {
  Imported result;
  Scan scan;
  result.error = scan_file(bytes, options, scan);
  if (!result.error.message.empty()) return result;
  PartChoice choice;
  if (!choose_part(scan.parts, scan.tracks, {options.track, options.channel}, scan.requested,
                   choice, result.error))
    return result;
  ImportReport& r = result.report;
  r.track = choice.track;
  r.channel = choice.part ? choice.part->channel : 0;
  r.tracks = scan.tracks;
  r.reason = choice.reason;
  r.taken = choice_text(choice, scan.tracks);
  result.error = make_records(bytes, scan, choice, options, result);
  if (!result.error.message.empty()) result.records.clear();
  return result;
}

bool list_midi(std::string_view bytes, const ImportOptions& options, std::string& text,
               MidiError& error) {
  Scan scan;
  error = scan_file(bytes, options, scan);
  if (!error.message.empty()) return false;
  PartChoice choice;
  MidiError unchosen;
  const bool chosen = choose_part(scan.parts, scan.tracks, {options.track, options.channel},
                                  scan.requested, choice, unchosen);
  const MidiTiming& t = scan.header.timing;
  text = "format " + std::to_string(scan.header.format) + ", " + std::to_string(scan.tracks) +
         (scan.tracks == 1 ? " track, " : " tracks, ") +
         (t.ticks_per_quarter ? std::to_string(t.ticks_per_quarter) + " ticks a quarter note\n"
                              : std::to_string(t.smpte_ticks) + " ticks a second (SMPTE)\n");
  text += parts_text(scan.parts, scan.tracks, scan.end, chosen ? &choice : nullptr);
  if (!chosen) text += "nothing to take: " + unchosen.message + "\n";
  return true;
}

std::string import_report_text(const ImportReport& r) {
  const auto notes = [](std::size_t n) {
    return std::to_string(n) + (n == 1 ? " note" : " notes");
  };
  std::string out = r.taken + "; " + notes(r.notes) + "\n";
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
