#include "host/midi/midi_keys.h"

#include <cmath>

#include "frame/main_loop.h"
#include "sound/key_mapping.h"

namespace cgapiano::midi {

namespace {
// The keyboard's own octaves are the bands 127..1023 Hz; the mapping folds wider bands onto the
// same keys, which a MIDI note beyond the keys must not reach.
constexpr double LOWEST_KEY_BAND_HZ = 127;
constexpr double HIGHEST_KEY_BAND_HZ = 1023;
}  // namespace

std::optional<MidiKey> key_for_note(int note) {
  if (note < 0 || note > 127) return std::nullopt;
  const double hz = std::round(440.0 * std::exp2((note - 69) / 12.0));
  if (hz < LOWEST_KEY_BAND_HZ || hz > HIGHEST_KEY_BAND_HZ) return std::nullopt;
  const std::int16_t key = frequency_to_key(static_cast<std::int16_t>(hz));
  if (key < 0) return std::nullopt;
  const bool white = key_is_white != 0;
  const PointerPlace place = shortcut_pointer_place(Shortcut{0, white, key});
  return MidiKey{white, key, place.x, place.y};
}

}  // namespace cgapiano::midi
