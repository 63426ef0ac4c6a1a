// The text notation of tunes: one note a token, NAME/TICKS, `#` comments.
//
//   C4/4    C of octave 4 for 4 ticks        F#5/2 Bb3/1   sharps and flats
//   R/1     a rest                           440/3 -200/1  a raw frequency word in decimal
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/sndtool/snd.h"

namespace cgapiano::sndtool {

struct Parsed {
  std::vector<Record> records;
  std::string error;  // "NAME:LINE:COLUMN: what", empty when the text is good
};

// `source` names the text in error messages.
Parsed parse_notation(std::string_view text, std::string_view source);

// One token in the canonical form that dump writes.
std::string note_token(const Record& record);

// The notation of what the player plays, eight notes a line; anything odd about the file is said
// in comment lines.
std::string dump_notation(const Reading& reading);

}  // namespace cgapiano::sndtool
