// Which piano key shows a frequency: any of 64..4096 Hz folded onto the three octaves.
#pragma once

#include <cstdint>

namespace cgapiano {

// 1 when the last key found was white or there was none, 0 when it was black.
extern std::int16_t& key_is_white;

// The key index in WhiteKeyTable or BlackKeyTable (key_is_white says which), or -1.
std::int16_t frequency_to_key(std::int16_t frequency);

}  // namespace cgapiano
