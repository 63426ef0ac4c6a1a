#include "host/audio/life_cycle.h"

#include <algorithm>

namespace cgapiano::out {

LifeCycle::Look LifeCycle::look(pc::Nanos now) const {
  // The first look is beside the machine's start, and what it plays meanwhile waits for it,
  // whole; any later one is while it plays on, so what was made before it is let go.
  if (!looked_before_) return {Start::FIRST, 0};
  return {Start::AGAIN, now};
}

LifeCycle::Next LifeCycle::looked(Opened found, pc::Nanos now) {
  looked_before_ = true;
  answered_ = answered_ || found != Opened::ABSENT;
  Next next;
  if (found == Opened::OK) return next;
  if (!lost_ && !said_silent_) next.say = Say::SILENT;
  said_silent_ = true;
  // Where nothing ever answered there is nothing to wait for; a server that answered may have a
  // sink by the next look (or be back, when it went meanwhile), and a device gone may come back.
  next.look = answered_ || lost_;
  next.at = now + RETRY_NS;
  return next;
}

LifeCycle::Next LifeCycle::lost(pc::Nanos now) {
  looked_before_ = true;
  answered_ = true;
  Next next;
  if (!lost_) next.say = Say::WENT_AWAY;
  lost_ = true;
  next.look = true;
  next.at = now;
  return next;
}

int grown_in_place(int size) {
  if (size <= 0 || size >= MAX_FRAMES) return 0;
  return std::min(MAX_FRAMES, std::max(size + 1, size * 3 / 2));
}

int grown_by_reopening(int size) {
  if (size <= 0 || size >= MAX_FRAMES) return 0;
  return std::min(MAX_FRAMES, 2 * size);
}

}  // namespace cgapiano::out
