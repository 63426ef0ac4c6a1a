// Keeping what the user plays: the speaker's changes, the user's notes told apart from the tunes
// the piano plays by itself, written as an SND tune exact to the clock tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host.h"

namespace cgapiano::record {

// Whether a note that starts now was played by the user, from what the machine shows: the piano
// shows its pointer only in its main loop and in its menu, which sounds nothing, and plays every
// tune (the start-up tune under the title, a menu tune, the farewell tune in mode 6) with the
// pointer hidden. So a note starting in mode 5 with the pointer shown is a click, a held press,
// a typed key or a MIDI note.
bool played_by_user(int video_mode, bool pointer_shown);

// The same, asked of the machine at this moment.
bool played_by_user_now();

// The frequency word for which the piano programs `divisor` (1..65536), so that the record
// sounds as the note did. A divisor that no word gives (none the piano's keys make) gets the
// word whose divisor is nearest in pitch.
std::int16_t frequency_for_divisor(std::uint32_t divisor);

// Whether a note of `ticks` (1..255) lasts exactly that many clock ticks however the DOS clock's
// hundredths fall: the tone waits ticks x 1000 / 182 hundredths, and the clock's hundredths step
// by 5 or 6 a tick, so some longer lengths (69, 71, ...) sometimes last a tick more.
bool lasts_exactly(int ticks);
// The longest record length, at most `ticks` and 255, that lasts exactly; 0 for no ticks.
int next_exact_length(std::uint64_t ticks);

class Recorder {
 public:
  // A change of the speaker at machine time `at`: a divisor 1..65536 starts a note (ending one
  // that sounds), 0 ends it. `played` says whether the note starting was played by the user.
  void speaker(pc::Nanos at, std::uint32_t divisor, bool played);
  // The SND file so far: the user's notes that have ended, each at its divisor's frequency and
  // its length in ticks, the silences between them as rests. It starts on the first note and ends
  // on the last; the time a tune of the piano's own took is left out.
  const std::string& snd() const { return snd_; }
  std::size_t notes() const { return notes_; }
  std::uint64_t ticks() const { return ticks_; }  // the tune's length

 private:
  void note_ended(std::uint64_t end_tick);
  void append(std::int16_t frequency, std::uint64_t ticks);

  std::string snd_;
  std::size_t notes_ = 0;
  std::uint64_t ticks_ = 0;
  // The note sounding: its divisor (0 for none), whose it is, the tick it started in.
  std::uint32_t divisor_ = 0;
  bool played_ = false;
  std::uint64_t start_tick_ = 0;
  // The tick the last recorded note ended in, and the ticks the piano's own tunes took since.
  std::uint64_t last_end_tick_ = 0;
  std::uint64_t left_out_ = 0;
};

}  // namespace cgapiano::record
