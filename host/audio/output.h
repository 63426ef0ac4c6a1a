// The speaker's way out to one sound system. The stream (audio/speaker_stream.h) keeps the time;
// an output opens a device, moves the samples the stream writes for it, and says what the device
// holds. A new sound system is one file that implements Output and one row in outputs.cpp.
//
// Threads: open() and start() run on the opening thread; then lost(), resume(), nudge() and
// close() on the main thread, or close() on the opening thread once the main thread hands the
// output over to it. Feed::pull, and grow() from inside it, run on the output's own thread (its
// callback or its loop), from start() until close() returns. Two outputs may be open at once
// while a larger one takes over from one that ran dry.
// Frames are at the rate open() got; a frame is `channels` floats, interleaved.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "audio/pull.h"

namespace cgapiano::out {

// The speaker, as an output sees it. `out` has room for `room` frames; see audio::Pull.
class Feed {
 public:
  virtual audio::Pulled pull(const audio::Pull& pull, float* out, int room) = 0;

 protected:
  ~Feed() = default;
};

struct Want {
  unsigned rate = 0;  // frames a second the speaker asks for; the device may choose another
  int frames = 0;     // buffer of at least this many frames (grown after running dry), or 0
};

struct Got {
  unsigned rate = 0;  // what the device plays at, 8000..384000
  int channels = 1;   // the same sample on each, 1..8
  int period = 0;     // frames between pulls, about: the pace a tie of the clocks allows for
  int latency = 0;    // frames a change waits after the sample being heard, the device's part in it
  int jitter = -1;    // frames a pull's own timing may be off by beyond that; -1: not known
  int size = 0;       // frames of the buffer a growth multiplies (grow(), or open() larger)
  bool says_held = false;    // pulls say what the device still holds, and when it ran dry
  bool takes_back = false;   // a pull may write over what the device holds (Pulled::back)
  bool writes_over = false;  // pulls between requests (nudge()), to write over a change at once
  bool may_run_dry = true;   // a late pull means sound was missed (not so for a file, or nothing)
  bool can_rest = false;     // rests when a pull says so, until resume()
};

enum class Opened {
  OK,
  ABSENT,   // nothing there (no server, no library, no driver): the next output is tried
  REFUSED,  // a server answered but cannot play now (no sink): no other output is tried, as it
            // would meet the same server; it is looked for again in a while
};

class Output {
 public:
  virtual ~Output() = default;
  // Opens the device for `feed`, and blocks for about a second at most. On failure fills `why`
  // with one line for the user. Nothing is pulled before start().
  virtual Opened open(const Want& want, Feed& feed, Got& got, std::string& why) = 0;
  virtual void start() = 0;
  // The device went away (or asked for nothing for so long that it has).
  virtual bool lost() = 0;
  // A change came while resting: plays again at once. A call while not resting does nothing.
  virtual void resume() {}
  // A change is waiting: a pull between requests comes soon (writes_over only). Costs the caller
  // a system call at most.
  virtual void nudge() {}
  // From inside a pull, after running dry: keeps `frames` (in Got::size's terms) from now on.
  // Returns how many frames later a change lands for it (0 where changes write over what it
  // holds), or -1 when it cannot grow where it is: it is then opened again, larger.
  virtual int grow(int /*frames*/) { return -1; }
  // Plays out what it holds for up to `drain`, then lets the device go; no pull comes after.
  virtual void close(std::chrono::milliseconds drain) = 0;
};

// One row of the table of outputs.
struct OutputRow {
  std::string_view name;  // CGAPIANO_AUDIO's word for it
  // SDL_AUDIODRIVER's words it answers for, separated by spaces; "*" for any word no row names.
  std::string_view sdl_drivers;
  std::unique_ptr<Output> (*make)();
  // Keeps the output's library from printing on standard error, where it would; called first
  // thing in main, before any thread starts (so it may set the environment). Or none.
  void (*quiet)() = nullptr;
};

}  // namespace cgapiano::out
