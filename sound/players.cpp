#include "sound/players.h"

#include "data/keys.h"
#include "data/markers.h"
#include "gfx/gfx.h"
#include "gfx/pointer.h"
#include "pc/dos.h"
#include "sound/key_mapping.h"
#include "sound/snd_reader.h"
#include "sound/tone.h"
#include "sound/tune_list.h"

namespace cgapiano {

namespace {

void draw_key_image(std::int16_t key, std::int16_t white, bool finger) {
  // Both heights come from black key 0's record, for every key.
  if (white) {
    SavedPointer.x = WhiteKeyTable[key].x1;
    SavedPointer.y = static_cast<std::int16_t>(BlackKeyTable[0].y2 + 14);
  } else {
    SavedPointer.x = BlackKeyTable[key].x1;
    SavedPointer.y = static_cast<std::int16_t>(BlackKeyTable[0].y1 + 16);
  }
  const std::uint8_t* image = white ? (finger ? FingerOnWhiteKey : PlainWhiteKey)
                                    : (finger ? FingerOnBlackKey : PlainBlackKey);
  gfx_put_image(SavedPointer.x, SavedPointer.y, image, PUT_COPY);
}

// One byte from the keyboard per check, so a stop waits behind other keys typed before it.
bool stop_requested(bool keyboard) {
  if (keyboard && pc::dos_key_waiting() && pc::dos_read_key() == ESC) return true;
  if (poll_mouse().pressed) {
    wait_for_buttons_up();
    return true;
  }
  return false;
}

struct Marked {
  std::int16_t key = -1;
  std::int16_t white = 1;
};

void restore(const Marked& m) {
  if (m.key != -1) unmark_key(m.key, m.white);
}

Marked mark_for(std::int16_t frequency) {
  Marked m;
  m.key = frequency_to_key(frequency);
  m.white = key_is_white;
  if (m.key != -1) mark_key(m.key, m.white);
  return m;
}

}  // namespace

void mark_key(std::int16_t key, std::int16_t white) {
  draw_key_image(key, white, true);
}
void unmark_key(std::int16_t key, std::int16_t white) {
  draw_key_image(key, white, false);
}

std::int16_t play_tune_with_keys(Tune tune) {
  Marked previous;
  wait_for_buttons_up();
  // The first Note plays before the end marker is looked for.
  for (const std::int16_t* note = tune;; note += 2) {
    restore(previous);
    if (stop_requested(true)) return PLAY_STOPPED;
    previous = mark_for(note[0]);
    play_tone(note[0], note[1]);
    if (note[2] == TUNE_END) break;
  }
  restore(previous);
  return PLAY_DONE;
}

std::int16_t play_tune_plain(Tune tune) {
  wait_for_buttons_up();
  for (const std::int16_t* note = tune;; note += 2) {
    if (stop_requested(false)) return PLAY_STOPPED;
    play_tone(note[0], note[1]);
    if (note[2] == TUNE_END) break;
  }
  return PLAY_DONE;
}

std::int16_t play_tune_file(const char* name) {
  Marked previous;
  wait_for_buttons_up();
  SndReader reader;
  if (!snd_open(reader, name)) return PLAY_OPEN_FAILED;
  // Unlike a tune in memory, a file may end before its first Note.
  for (std::int16_t frequency = snd_read_word(reader); frequency != TUNE_END;
       frequency = snd_read_word(reader)) {
    restore(previous);
    if (stop_requested(true)) {
      snd_close(reader);
      return PLAY_STOPPED;
    }
    previous = mark_for(frequency);
    play_tone(frequency, static_cast<std::int16_t>(snd_read_byte(reader)));
  }
  snd_close(reader);
  restore(previous);
  return PLAY_DONE;
}

std::int16_t play_tune_by_index(std::int16_t index) {
  if (index >= 0 && index < BUILT_IN_TUNE_COUNT) return play_tune_with_keys(BuiltInTunes[index]);
  if (index < 0 || index >= TuneCount) return PLAY_OPEN_FAILED;
  return play_tune_file(TuneNameTable[index]);
}

}  // namespace cgapiano
