// Small MIDI files written byte by byte, for the import tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>

namespace cgapiano::testing {

inline std::string midi_quantity(std::uint32_t v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), static_cast<char>((v & 0x7F) | 0x80));
  return out;
}

inline std::string midi_word32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline std::string midi_chunk(const std::string& type, const std::string& body) {
  return type + midi_word32(static_cast<std::uint32_t>(body.size())) + body;
}

inline std::string midi_header(int format, int tracks, int division) {
  return midi_chunk("MThd", {0, static_cast<char>(format), 0, static_cast<char>(tracks),
                             static_cast<char>(division >> 8), static_cast<char>(division)});
}

// Events as a track holds them: the delta time, then the message bytes.
inline std::string midi_event(std::uint32_t delta, std::initializer_list<int> bytes) {
  std::string out = midi_quantity(delta);
  for (const int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}
inline std::string note_on(std::uint32_t delta, int note, int channel = 0, int velocity = 100) {
  return midi_event(delta, {0x90 | channel, note, velocity});
}
inline std::string note_off(std::uint32_t delta, int note, int channel = 0) {
  return midi_event(delta, {0x80 | channel, note, 0});
}
inline std::string tempo_event(std::uint32_t delta, std::uint32_t micros) {
  return midi_event(delta, {0xFF, 0x51, 3, static_cast<int>(micros >> 16 & 0xFF),
                            static_cast<int>(micros >> 8 & 0xFF), static_cast<int>(micros & 0xFF)});
}
inline std::string bend_event(std::uint32_t delta, int value, int channel = 0) {
  const int raw = value + 8192;
  return midi_event(delta, {0xE0 | channel, raw & 0x7F, raw >> 7});
}
inline std::string track_name(const std::string& name, std::uint32_t delta = 0) {
  return midi_quantity(delta) + "\xFF\x03" +
         midi_quantity(static_cast<std::uint32_t>(name.size())) + name;
}
inline std::string program_change(int program, int channel = 0, std::uint32_t delta = 0) {
  return midi_event(delta, {0xC0 | channel, program});
}
inline std::string controller(std::uint32_t delta, int number, int value, int channel = 0) {
  return midi_event(delta, {0xB0 | channel, number, value});
}
inline std::string end_of_track(std::uint32_t delta = 0) {
  return midi_event(delta, {0xFF, 0x2F, 0});
}
inline std::string midi_track(const std::string& events) {
  return midi_chunk("MTrk", events);
}

}  // namespace cgapiano::testing
