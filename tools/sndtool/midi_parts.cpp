#include "tools/sndtool/midi_parts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>

#include "host/sim/shown_text.h"

namespace cgapiano::sndtool {

namespace {

// Beginnings of the words a part's name holds when it is the tune, and when it accompanies it.
// An accompanying word wins: "Vocal Backup" and "Solo-Harmony" accompany.
constexpr std::string_view MELODY_WORDS[] = {"melod", "lead",  "vocal", "voice", "vox",   "solo",
                                             "tune",  "theme", "sing",  "chant", "canto", "tema"};
constexpr std::string_view ACCOMPANYING_WORDS[] = {
    "acc",    "chord", "bass",  "drum", "perc", "rhythm", "rythm", "pad",
    "back",   "harm",  "arp",   "walk", "comp", "count",  "fill",  "beat",
    "groove", "kick",  "snare", "hat",  "cymb", "foot",   "pedal"};

// General MIDI's bass programs, and a mean pitch below C3: the low line, not the tune.
constexpr int FIRST_BASS_PROGRAM = 32, LAST_BASS_PROGRAM = 39;
constexpr double LOWEST_TUNE_PITCH = 48;
// A part sounding for less than this share of the longest-sounding candidate is an ornament.
constexpr double LEAST_PRESENCE = 0.25;
// A part that strikes all its notes in chords counts an octave lower than its mean pitch, and one
// sounding all the while half an octave higher than one sounding for a moment.
constexpr double CHORD_PENALTY = 12, PRESENCE_BONUS = 6;

constexpr std::string_view INSTRUMENTS[128] = {"Acoustic Grand Piano",
                                               "Bright Acoustic Piano",
                                               "Electric Grand Piano",
                                               "Honky-tonk Piano",
                                               "Electric Piano 1",
                                               "Electric Piano 2",
                                               "Harpsichord",
                                               "Clavinet",
                                               "Celesta",
                                               "Glockenspiel",
                                               "Music Box",
                                               "Vibraphone",
                                               "Marimba",
                                               "Xylophone",
                                               "Tubular Bells",
                                               "Dulcimer",
                                               "Drawbar Organ",
                                               "Percussive Organ",
                                               "Rock Organ",
                                               "Church Organ",
                                               "Reed Organ",
                                               "Accordion",
                                               "Harmonica",
                                               "Tango Accordion",
                                               "Acoustic Guitar (nylon)",
                                               "Acoustic Guitar (steel)",
                                               "Electric Guitar (jazz)",
                                               "Electric Guitar (clean)",
                                               "Electric Guitar (muted)",
                                               "Overdriven Guitar",
                                               "Distortion Guitar",
                                               "Guitar Harmonics",
                                               "Acoustic Bass",
                                               "Electric Bass (finger)",
                                               "Electric Bass (pick)",
                                               "Fretless Bass",
                                               "Slap Bass 1",
                                               "Slap Bass 2",
                                               "Synth Bass 1",
                                               "Synth Bass 2",
                                               "Violin",
                                               "Viola",
                                               "Cello",
                                               "Contrabass",
                                               "Tremolo Strings",
                                               "Pizzicato Strings",
                                               "Orchestral Harp",
                                               "Timpani",
                                               "String Ensemble 1",
                                               "String Ensemble 2",
                                               "Synth Strings 1",
                                               "Synth Strings 2",
                                               "Choir Aahs",
                                               "Voice Oohs",
                                               "Synth Voice",
                                               "Orchestra Hit",
                                               "Trumpet",
                                               "Trombone",
                                               "Tuba",
                                               "Muted Trumpet",
                                               "French Horn",
                                               "Brass Section",
                                               "Synth Brass 1",
                                               "Synth Brass 2",
                                               "Soprano Sax",
                                               "Alto Sax",
                                               "Tenor Sax",
                                               "Baritone Sax",
                                               "Oboe",
                                               "English Horn",
                                               "Bassoon",
                                               "Clarinet",
                                               "Piccolo",
                                               "Flute",
                                               "Recorder",
                                               "Pan Flute",
                                               "Blown Bottle",
                                               "Shakuhachi",
                                               "Whistle",
                                               "Ocarina",
                                               "Lead 1 (square)",
                                               "Lead 2 (sawtooth)",
                                               "Lead 3 (calliope)",
                                               "Lead 4 (chiff)",
                                               "Lead 5 (charang)",
                                               "Lead 6 (voice)",
                                               "Lead 7 (fifths)",
                                               "Lead 8 (bass + lead)",
                                               "Pad 1 (new age)",
                                               "Pad 2 (warm)",
                                               "Pad 3 (polysynth)",
                                               "Pad 4 (choir)",
                                               "Pad 5 (bowed)",
                                               "Pad 6 (metallic)",
                                               "Pad 7 (halo)",
                                               "Pad 8 (sweep)",
                                               "FX 1 (rain)",
                                               "FX 2 (soundtrack)",
                                               "FX 3 (crystal)",
                                               "FX 4 (atmosphere)",
                                               "FX 5 (brightness)",
                                               "FX 6 (goblins)",
                                               "FX 7 (echoes)",
                                               "FX 8 (sci-fi)",
                                               "Sitar",
                                               "Banjo",
                                               "Shamisen",
                                               "Koto",
                                               "Kalimba",
                                               "Bagpipe",
                                               "Fiddle",
                                               "Shanai",
                                               "Tinkle Bell",
                                               "Agogo",
                                               "Steel Drums",
                                               "Woodblock",
                                               "Taiko Drum",
                                               "Melodic Tom",
                                               "Synth Drum",
                                               "Reverse Cymbal",
                                               "Guitar Fret Noise",
                                               "Breath Noise",
                                               "Seashore",
                                               "Bird Tweet",
                                               "Telephone Ring",
                                               "Helicopter",
                                               "Applause",
                                               "Gunshot"};

// The words of a name, in lower case: runs of ASCII letters.
std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && std::isalpha(u)) {
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool has_word(std::string_view name, std::span<const std::string_view> beginnings) {
  for (const std::string& w : words_of(name))
    for (const std::string_view b : beginnings)
      if (w.starts_with(b)) return true;
  return false;
}

bool accompanies(const MidiPart& p) {
  return has_word(p.name, ACCOMPANYING_WORDS);
}
bool named_for_the_tune(const MidiPart& p) {
  return has_word(p.name, MELODY_WORDS) && !accompanies(p);
}
bool low_line(const MidiPart& p) {
  return (p.program >= FIRST_BASS_PROGRAM && p.program <= LAST_BASS_PROGRAM) ||
         p.mean_pitch() < LOWEST_TUNE_PITCH;
}

// Leaves out of `pool` the parts `drop` says, unless that would leave none.
void drop_if_others(std::vector<const MidiPart*>& pool, bool (*drop)(const MidiPart&)) {
  if (std::any_of(pool.begin(), pool.end(), [&](const MidiPart* p) { return !drop(*p); }))
    std::erase_if(pool, [&](const MidiPart* p) { return drop(*p); });
}

// The highest of the parts that sound for much of the song and play few chords.
const MidiPart* highest_part(std::vector<const MidiPart*> pool) {
  drop_if_others(pool, low_line);
  std::uint64_t longest = 0;
  for (const MidiPart* p : pool) longest = std::max(longest, p->sounding);
  const auto presence = [&](const MidiPart* p) {
    return longest ? static_cast<double>(p->sounding) / static_cast<double>(longest) : 1.0;
  };
  std::erase_if(pool, [&](const MidiPart* p) { return presence(p) < LEAST_PRESENCE; });
  const MidiPart* best = nullptr;
  double best_score = 0;
  for (const MidiPart* p : pool) {
    const double score =
        p->mean_pitch() - CHORD_PENALTY * p->chord_share() + PRESENCE_BONUS * presence(p);
    // Ties go to the part with more notes, then to the earlier.
    if (!best || score > best_score || (score == best_score && p->notes > best->notes)) {
      best = p;
      best_score = score;
    }
  }
  return best;
}

std::uint16_t channel_bit(int channel) {
  return static_cast<std::uint16_t>(1u << (channel - 1));
}

PartChoice one_part(const MidiPart* p, PartReason why) {
  return {p->track, channel_bit(p->channel), why, p};
}

// The tune among `pool`, none of it percussion unless asked.
PartChoice tune_among(std::vector<const MidiPart*> pool) {
  if (pool.size() == 1) return one_part(pool[0], PartReason::OnlyPart);
  std::vector<const MidiPart*> named;
  for (const MidiPart* p : pool)
    if (named_for_the_tune(*p)) named.push_back(p);
  if (!named.empty()) return one_part(highest_part(named), PartReason::Named);
  drop_if_others(pool, accompanies);
  return one_part(highest_part(pool), PartReason::Highest);
}

std::string part_label(const MidiPart& p) {
  std::string s;
  if (!p.name.empty()) s = "\"" + shown_text(p.name) + "\"";
  if (p.percussion()) {
    s += (s.empty() ? "" : ", ") + std::string("percussion");
  } else if (p.program >= 0) {
    s += (s.empty() ? "" : ", ") + std::string(instrument_name(p.program));
  }
  return s;
}

std::string percent(double share) {
  char s[16];
  std::snprintf(s, sizeof s, "%3.0f%%", share * 100);
  return s;
}

}  // namespace

void PartCounter::take(const MidiEvent& e) {
  if (e.kind == MidiKind::TrackName) {
    // Names are often padded with spaces to a width.
    std::string_view n = e.text;
    while (!n.empty() && (n.back() == ' ' || n.back() == '\0')) n.remove_suffix(1);
    while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
    if (name_.empty()) name_ = n;
    return;
  }
  if (e.kind != MidiKind::NoteOn && e.kind != MidiKind::NoteOff && e.kind != MidiKind::Program)
    return;
  Channel& c = channels_[e.channel];
  MidiPart& p = c.part;
  if (e.kind == MidiKind::Program) {
    if (p.program < 0) p.program = e.a;
    return;
  }
  end_note(c, e.a, e.tick);  // a re-struck note ends the one sounding
  if (e.kind == MidiKind::NoteOff) return;
  ++p.notes;
  p.pitch_sum += static_cast<std::uint64_t>(e.a);
  p.lowest = std::min(p.lowest, e.a);
  p.highest = std::max(p.highest, e.a);
  count_at_once(c, c.at_once + 1, e.tick);
  p.most_at_once = std::max(p.most_at_once, c.at_once);
  c.on[e.a] = true;
}

void PartCounter::count_at_once(Channel& c, int notes, std::uint64_t tick) {
  if (c.at_once == 0 && notes > 0) c.sounding_since = tick;
  if (c.at_once > 0 && notes == 0) c.part.sounding += tick - c.sounding_since;
  if (c.at_once < 2 && notes >= 2) c.in_chords_since = tick;
  if (c.at_once >= 2 && notes < 2) c.part.in_chords += tick - c.in_chords_since;
  c.at_once = notes;
}

void PartCounter::end_note(Channel& c, int key, std::uint64_t tick) {
  if (!c.on[key]) return;
  c.on[key] = false;
  count_at_once(c, c.at_once - 1, tick);
}

void PartCounter::finish(std::uint64_t end, std::vector<MidiPart>& parts) {
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) {
    Channel& c = channels_[ch];
    if (c.part.notes == 0) continue;
    // Notes never ended sound to the track's end.
    count_at_once(c, 0, end);
    c.part.track = track_;
    c.part.channel = ch + 1;
    c.part.chunk = chunk_;
    c.part.name = name_;
    parts.push_back(c.part);
  }
}

bool choose_part(const std::vector<MidiPart>& parts, int tracks, const PartRequest& request,
                 std::size_t requested_track_offset, PartChoice& choice, MidiError& error) {
  choice = PartChoice{};
  if (request.track && (*request.track < 1 || *request.track > tracks)) {
    error = {0, "there is no track " + std::to_string(*request.track) + "; the file has " +
                    std::to_string(tracks)};
    return false;
  }
  if (parts.empty()) {
    error = {NO_OFFSET, "no notes in the file"};
    return false;
  }
  std::vector<const MidiPart*> pool;
  for (const MidiPart& p : parts)
    if ((!request.track || p.track == *request.track) &&
        (!request.channel || p.channel == *request.channel))
      pool.push_back(&p);
  if (pool.empty()) {
    std::string where = request.track ? "track " + std::to_string(*request.track) : "";
    if (request.channel)
      where = "channel " + std::to_string(*request.channel) + (where.empty() ? "" : " of " + where);
    error = {request.track ? requested_track_offset : NO_OFFSET, where + " has no notes"};
    return false;
  }
  if (request.track) {
    // A track asked for is taken whole, but for its percussion when it has more than that.
    drop_if_others(pool, [](const MidiPart& p) { return p.percussion(); });
    choice = {*request.track, 0, PartReason::Asked, pool.size() == 1 ? pool[0] : nullptr};
    for (const MidiPart* p : pool) choice.channels |= channel_bit(p->channel);
    return true;
  }
  if (!request.channel) {
    std::erase_if(pool, [](const MidiPart* p) { return p->percussion(); });
    if (pool.empty()) {
      error = {NO_OFFSET,
               "the file has notes on channel 10 only, which is percussion; "
               "--channel 10 takes them"};
      return false;
    }
  }
  choice = tune_among(pool);
  if (request.channel && choice.reason == PartReason::OnlyPart) choice.reason = PartReason::Asked;
  return true;
}

std::string_view instrument_name(int program) {
  return program >= 0 && program < 128 ? INSTRUMENTS[program] : std::string_view();
}

std::string midi_note_name(int note) {
  static constexpr const char* NAMES[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                            "F#", "G",  "G#", "A",  "A#", "B"};
  return NAMES[note % 12] + std::to_string(note / 12 - 1);
}

std::string parts_text(const std::vector<MidiPart>& parts, int tracks, std::uint64_t length,
                       const PartChoice* choice) {
  std::string out = "  track channel  notes  range     chords  most  sounds  name, instrument\n";
  for (const MidiPart& p : parts) {
    const bool taken =
        choice && p.track == choice->track && (choice->channels & channel_bit(p.channel));
    char row[96];
    const std::string range = midi_note_name(p.lowest) + ".." + midi_note_name(p.highest);
    std::snprintf(row, sizeof row, "%c %5d %7d %6zu  %-9s %6s %5d %7s  ", taken ? '*' : ' ',
                  p.track, p.channel, p.notes, range.c_str(), percent(p.chord_share()).c_str(),
                  p.most_at_once,
                  percent(length ? static_cast<double>(p.sounding) / length : 0).c_str());
    out += row + part_label(p) + "\n";
  }
  if (choice) out += "* " + choice_text(*choice, tracks) + "\n";
  return out;
}

std::string choice_text(const PartChoice& c, int tracks) {
  std::string s = "track " + std::to_string(c.track) + " of " + std::to_string(tracks);
  if (c.part) {
    s += ", channel " + std::to_string(c.part->channel);
    const std::string label = part_label(*c.part);
    if (!label.empty()) s += " (" + label + ")";
  } else {
    s += ", every channel but percussion";
  }
  switch (c.reason) {
    case PartReason::Asked:
      return s + ", as asked";
    case PartReason::OnlyPart:
      return s + ", the only part besides any percussion";
    case PartReason::Named:
      return s + ", taken as the tune: its name says so";
    case PartReason::Highest:
      return s +
             ", taken as the tune: the highest part with few chords that sounds for much "
             "of the song";
  }
  return s;
}

}  // namespace cgapiano::sndtool
