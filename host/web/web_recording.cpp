#include "host/web/web_recording.h"

#include <emscripten.h>

#include "host/record/recorder.h"

namespace cgapiano::web {

namespace {
record::Recorder recorder;
}

void record_speaker(pc::Nanos at, std::uint32_t divisor) {
  recorder.speaker(at, divisor, record::played_by_user_now());
}

}  // namespace cgapiano::web

// The page reads the recording between the program's waits: the bytes of the SND file so far,
// the notes in it.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* web_recording_bytes() {
  return cgapiano::web::recorder.snd().data();
}
EMSCRIPTEN_KEEPALIVE int web_recording_size() {
  return static_cast<int>(cgapiano::web::recorder.snd().size());
}
EMSCRIPTEN_KEEPALIVE int web_recording_notes() {
  return static_cast<int>(cgapiano::web::recorder.notes());
}

}  // extern "C"
