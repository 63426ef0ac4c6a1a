// The speaker straight to a PulseAudio server (PipeWire's PulseAudio server too), without SDL in
// between: the arithmetic of what it is asked to keep, apart so that it is tested without a
// server. The output itself is pulse_output.cpp's row in the table.
#pragma once

#include <cstdint>

namespace cgapiano::out::pulse {

// Mono floats, in bytes.
inline constexpr std::uint32_t FRAME_BYTES = sizeof(float);
// What the sink is asked to keep of its own, where the server takes writes over what it holds.
// The server sets it to half of what its buffer holds beyond two requests.
inline constexpr double SINK_SECONDS = 0.002;

// What the stream is asked to keep, in bytes of mono floats (pa_buffer_attr's terms).
struct Buffer {
  std::uint32_t tlength = 0;  // held at the server, the sink's part in it
  std::uint32_t prebuf = 0;   // held before it starts to play
  std::uint32_t minreq = 0;   // asked for at a time, at least
};
// For `frames` at `rate`: where the server takes writes over what it holds, `frames` is what it
// asks for at a time; else it is the buffer to keep queued, asked for a quarter at a time.
Buffer buffer(int frames, unsigned rate, bool writes_over);

// What the desktop asks of a server, by what it is: frames at a time where it takes writes over
// what it holds, else frames to keep (at least `grown`, after running dry).
int asked_frames(bool writes_over, int grown);

// A stream opened at `rate` that keeps `kept` frames and asks for `request` at a time: where a
// change lands after the sample the server plays (frames), and the pace its requests tie the
// clocks at.
struct Timing {
  int latency = 0;
  int period = 0;
  int size = 0;     // what a growth multiplies: the request, or what is kept
  int jitter = -1;  // frames a request may come off its time by; -1: not known
};
Timing timing(bool writes_over, unsigned rate, int kept, int request);

}  // namespace cgapiano::out::pulse
