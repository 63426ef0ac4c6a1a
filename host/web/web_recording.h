// The page's recording of what the user plays, for its Save, Add to menu and Share controls.
#pragma once

#include <cstdint>

#include "pc/host.h"

namespace cgapiano::web {

// Every change of the speaker, as the host hands it on.
void record_speaker(pc::Nanos at, std::uint32_t divisor);

}  // namespace cgapiano::web
