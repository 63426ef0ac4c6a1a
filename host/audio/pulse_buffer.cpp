#include <algorithm>
#include <cmath>

#include "host/audio/pulse_output.h"

namespace cgapiano::out {

namespace pulse {

namespace {
// A short buffer is asked for a quarter at a time: at half, Debian's PulseAudio ran dry here now
// and then, and each request is a wake-up of both processes.
constexpr int REQUESTS_PER_BUFFER = 4;
// A server that takes writes over what it holds asks for this much at a time (40 ms), and holds
// about twice that, so that the stream wakes both processes some 25 times a second, not 500. A
// change there lands this long after the sample the server's requests say it plays (and the
// stream's margin): 5 ms, 2 beyond what the stream no longer writes over (what the sink keeps,
// about 1.5, and a little): a click sounded 5.0 to 5.2 ms after it (pacat's path 0.6 to 1.2),
// with one late change in six runs of the sound test here, against 6.2 to 6.5 at 7 ms.
constexpr int REQUEST_FRAMES = 1920;
constexpr double WRITE_OVER_LATENCY_SECONDS = 0.003;
// A server that does not (PipeWire's) is asked to keep this at first: 6.7 ms, its 256-frame cycle
// and 1.3 ms. Changes land that long after the sample it plays, and a little more: its requests
// come at its cycle, a millisecond apart from it at most. Here, medians of ten clicks on PipeWire's
// PulseAudio server came 6.7 to 8.6 ms after pacat's, against 9.7 to 10.8 for 8 ms with 2 ms
// for the requests' timing; both ran dry at their start now and then, where pacat's did too.
constexpr int SHORT_FRAMES = 320;
constexpr double SHORT_JITTER_SECONDS = 0.001;
// Its requests say exactly what it holds, so the clocks' tie only has the message's own delay
// to allow for.
constexpr int TIE_FRAMES = 96;

std::uint32_t sink_bytes(unsigned rate) {
  return static_cast<std::uint32_t>(std::lround(SINK_SECONDS * rate)) * FRAME_BYTES;
}
}  // namespace

Buffer buffer(int frames, unsigned rate, bool writes_over) {
  const auto bytes =
      static_cast<std::uint32_t>(std::max(frames, REQUESTS_PER_BUFFER)) * FRAME_BYTES;
  Buffer b;
  if (writes_over) {
    b.tlength = 2 * bytes + 2 * sink_bytes(rate);
    b.prebuf = bytes;
    b.minreq = bytes;
  } else {
    b.tlength = bytes;
    // It plays once a request's worth is there, as the buffer may be kept fuller than that only.
    b.prebuf = bytes / REQUESTS_PER_BUFFER;
    b.minreq = bytes / REQUESTS_PER_BUFFER;
  }
  return b;
}

int asked_frames(bool writes_over, int grown) {
  return writes_over ? std::max(grown, REQUEST_FRAMES) : std::max(grown, SHORT_FRAMES);
}

Timing timing(bool writes_over, unsigned rate, int kept, int request) {
  if (writes_over)
    return {static_cast<int>(std::lround(WRITE_OVER_LATENCY_SECONDS * rate)), TIE_FRAMES, request};
  return {kept, request, kept, static_cast<int>(std::lround(SHORT_JITTER_SECONDS * rate))};
}

}  // namespace pulse

}  // namespace cgapiano::out
