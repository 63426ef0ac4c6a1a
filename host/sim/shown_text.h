// Text read from a file, made fit to show in a message on a terminal: a control byte or one above
// ASCII is written \xNN, so no escape sequence reaches the terminal, and a long text is cut with
// "…", so a megabyte token does not flood it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cgapiano {

inline constexpr std::size_t SHOWN_BYTES = 40;

inline std::string shown_text(std::string_view text, std::size_t most = SHOWN_BYTES) {
  constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == most) return out + "…";
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace cgapiano
