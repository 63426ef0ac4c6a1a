#include "host/audio/outputs.h"

namespace cgapiano::out {

// Each defined in its own file.
extern const OutputRow JACK_OUTPUT;
extern const OutputRow PIPEWIRE_OUTPUT;
extern const OutputRow PULSEAUDIO_OUTPUT;
extern const OutputRow SDL_OUTPUT;

namespace {

// Servers of our own first, as they say what they hold: PipeWire's graph where its server
// answers (its PulseAudio server would only stand between), a JACK server someone started, then
// PulseAudio; SDL's drivers, whatever the system has, last. A row is here where CMake found its
// library (cgapiano_output in CMakeLists.txt).
constexpr const OutputRow* OUTPUTS[] = {
#if CGAPIANO_OUTPUT_PIPEWIRE
    &PIPEWIRE_OUTPUT,
#endif
#if CGAPIANO_OUTPUT_JACK
    &JACK_OUTPUT,
#endif
#if CGAPIANO_OUTPUT_PULSEAUDIO
    &PULSEAUDIO_OUTPUT,
#endif
#if CGAPIANO_OUTPUT_SDL
    &SDL_OUTPUT,
#endif
};

// The words of `list` parted by any of `separators`, empty ones left out.
std::vector<std::string_view> words(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(separators);
    if (end != 0) out.push_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

bool answers(const OutputRow& row, std::string_view word) {
  for (std::string_view w : words(row.sdl_drivers, " "))
    if (w == word) return true;
  return false;
}

}  // namespace

std::span<const OutputRow* const> outputs() {
  return OUTPUTS;
}

void quiet_outputs() {
  for (const OutputRow* row : OUTPUTS)
    if (row->quiet) row->quiet();
}

std::vector<const OutputRow*> choose(std::span<const OutputRow* const> rows, const char* forced,
                                     const char* sdl_driver, std::string& unknown) {
  std::vector<const OutputRow*> out;
  unknown.clear();
  if (forced && *forced) {
    for (std::string_view word : words(forced, ", ")) {
      bool found = false;
      for (const OutputRow* row : rows) {
        if (row->name != word) continue;
        found = true;
        bool again = false;
        for (const OutputRow* taken : out) again = again || taken == row;
        if (!again) out.push_back(row);
      }
      if (!found) unknown += (unknown.empty() ? "" : " ") + std::string(word);
    }
    if (!out.empty()) return out;
  } else if (sdl_driver && *sdl_driver) {
    const std::vector<std::string_view> named = words(sdl_driver, ",");
    const std::string_view word = named.empty() ? std::string_view{} : named.front();
    for (const OutputRow* row : rows)
      if (answers(*row, word)) out.push_back(row);
    if (out.empty())
      for (const OutputRow* row : rows)
        if (answers(*row, "*")) out.push_back(row);
    return out;
  }
  return {rows.begin(), rows.end()};
}

}  // namespace cgapiano::out
