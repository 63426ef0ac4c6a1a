// Writing a recording when the piano ends: whole or not at all, and nothing for no note.
#pragma once

#include <string>

#include "host/record/recorder.h"

namespace cgapiano::record {

// Whether a recording can go to `path`, asked before the piano starts so that a mistake is
// known before anything is played: not a directory, and in a folder that is there to write in.
// False with one line in `error` when it cannot, naming the file as `shown` (the path, its
// control bytes escaped, unless given).
bool can_record_to(const std::string& path, std::string& error, const std::string& shown = "");

// Removes the temporary files a write to `path` left behind when the process was killed in it:
// hidden files beside `path` named as the safe write names them, of this user, unchanged for at
// least `older_than` seconds (so that a write under way elsewhere is left alone). Returns how many.
int remove_stale_temporaries(const std::string& path, int older_than = 60);

enum class Saved {
  Written,  // the file holds the recording
  Nothing,  // no note was played: nothing was written, an existing file stays as it was
  Failed,   // it could not be written; an existing file stays as it was
};

// Writes the recording to `path` through a temporary file beside it, synced and renamed over
// it. `message` gets one line for the user: what was written, why nothing was, or what failed,
// naming the file as `shown` (the path, its control bytes escaped, unless given).
Saved save_recording(const std::string& path, const Recorder& recorder, std::string& message,
                     const std::string& shown = "");

}  // namespace cgapiano::record
