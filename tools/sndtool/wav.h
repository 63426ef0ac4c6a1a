// WAV files of 16-bit PCM mono samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cgapiano::sndtool {

inline constexpr int WAV_SAMPLE_RATE = 48000;
// The RIFF sizes are 32-bit, which bounds the samples one file can hold.
inline constexpr std::uint64_t WAV_MAX_SAMPLES = (0xFFFFFFFFull - 36) / 2;

// The 44 bytes before `samples` samples.
std::string wav_header(std::uint64_t samples, int sample_rate = WAV_SAMPLE_RATE);
// Samples as the little-endian bytes of the data.
void append_samples(std::string& out, const std::int16_t* samples, std::size_t count);
std::string wav_bytes(const std::vector<std::int16_t>& samples, int sample_rate = WAV_SAMPLE_RATE);

}  // namespace cgapiano::sndtool
