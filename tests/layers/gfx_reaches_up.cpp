// Drawing code that reaches for the players, a layer above it: this must not build.
#include "sound/players.h"

namespace cgapiano {
void reach_up() {
  play_tune_plain(nullptr);
}
}  // namespace cgapiano
