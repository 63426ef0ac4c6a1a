#include "tools/sndtool/pitch.h"

#include "data/keys.h"
#include "pc/timer.h"
#include "sound/key_mapping.h"
#include "sound/tone.h"

namespace cgapiano::sndtool {

namespace {
constexpr const char* SEMITONE_NAMES[SEMITONES] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                   "F#", "G",  "G#", "A",  "A#", "B"};
}  // namespace

std::string note_name(int semitone, int octave) {
  return SEMITONE_NAMES[semitone] + std::to_string(octave);
}

std::optional<std::string> table_name(std::int16_t frequency) {
  for (int i = 0; i < OCTAVE_ROWS * SEMITONES; ++i)
    if (FrequencyTable[i] == frequency)
      return note_name(i % SEMITONES, i / SEMITONES + LOWEST_OCTAVE);
  return std::nullopt;
}

std::optional<std::string> key_name(std::int16_t frequency) {
  const std::int16_t key = frequency_to_key(frequency);
  if (key < 0) return std::nullopt;
  const KeyRecord& k = key_is_white ? WhiteKeyTable[key] : BlackKeyTable[key];
  return note_name(k.semitone, k.row + LOWEST_OCTAVE);
}

std::uint32_t speaker_divisor(std::int16_t frequency) {
  // The timer counts a divisor of 0 as 65536.
  const std::uint16_t d = tone_divisor(frequency);
  return d == 0 ? 65536u : d;
}

double speaker_hertz(std::int16_t frequency) {
  return static_cast<double>(pc::TIMER_HZ) / speaker_divisor(frequency);
}

}  // namespace cgapiano::sndtool
