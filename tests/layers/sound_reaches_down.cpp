// Sound code that uses the layers below it: this builds, so a failure of its sibling is the
// layering and not the check.
#include "data/tunes.h"
#include "gfx/pointer.h"
#include "pc/dos.h"
#include "sound/players.h"

namespace cgapiano {
void reach_down() {
  pointer_hide();
}
}  // namespace cgapiano
