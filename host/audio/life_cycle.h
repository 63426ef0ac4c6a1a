// What the speaker does about its device, as plain decisions on times it is given: when to look
// for an output, how the stream starts on the one found, what is said (each thing once), and how
// much buffer to ask for after running dry. host/audio/speaker acts on them with its threads.
#pragma once

#include "audio/speaker_stream.h"
#include "host/audio/output.h"
#include "pc/host.h"

namespace cgapiano::out {

// A device gone, or a server that answered but could not play, is looked for again this often: a
// failed look costs a connection refused.
inline constexpr pc::Nanos RETRY_NS = 2'000'000'000;

class LifeCycle {
 public:
  using Start = audio::SpeakerStream::Start;
  enum class Say {
    NOTHING,
    SILENT,     // no output could be opened: the piano plays silently (with the reason)
    WENT_AWAY,  // the output open went away: silently until one comes back
  };
  // What to do after an event.
  struct Next {
    Say say = Say::NOTHING;
    bool look = false;  // look (again) at `at`; else nothing more is looked for
    pc::Nanos at = 0;
  };
  // How the stream starts on what the look at host time `now` finds.
  struct Look {
    Start how = Start::FIRST;
    pc::Nanos since = 0;  // changes made before it are let go
  };

  // The next look, begun at `now`.
  Look look(pc::Nanos now) const;
  // The look begun at `now` came to `found`.
  Next looked(Opened found, pc::Nanos now);
  // The output open went away at `now` (or a larger one could not be opened in its place).
  Next lost(pc::Nanos now);

 private:
  bool looked_before_ = false;  // the machine has played on since the first look
  bool lost_ = false;           // an output went away once: a failed look is no news
  bool answered_ = false;       // a server answered once, or a device opened: worth looking for
  bool said_silent_ = false;
};

// Buffer after running dry, in the frames of Got::size: half again as much where the output
// grows in place, twice as much where it is opened again (each opening costs a moment), up to
// the most. 0 when it is as large as it may be.
int grown_in_place(int size);
int grown_by_reopening(int size);
inline constexpr int MAX_FRAMES = 4096;

}  // namespace cgapiano::out
