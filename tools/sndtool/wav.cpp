#include "tools/sndtool/wav.h"

namespace cgapiano::sndtool {

namespace {

void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

std::string wav_header(std::uint64_t samples, int sample_rate) {
  constexpr std::uint32_t CHANNELS = 1, BYTES_PER_SAMPLE = 2;
  const auto data = static_cast<std::uint32_t>(samples * BYTES_PER_SAMPLE);
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string s = "RIFF";
  put32(s, 36 + data);
  s += "WAVEfmt ";
  put32(s, 16);  // size of the PCM format block
  put16(s, 1);   // PCM
  put16(s, CHANNELS);
  put32(s, rate);
  put32(s, rate * CHANNELS * BYTES_PER_SAMPLE);
  put16(s, CHANNELS * BYTES_PER_SAMPLE);
  put16(s, 16);
  s += "data";
  put32(s, data);
  return s;
}

void append_samples(std::string& out, const std::int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) put16(out, static_cast<std::uint16_t>(samples[i]));
}

std::string wav_bytes(const std::vector<std::int16_t>& samples, int sample_rate) {
  std::string s = wav_header(samples.size(), sample_rate);
  append_samples(s, samples.data(), samples.size());
  return s;
}

}  // namespace cgapiano::sndtool
