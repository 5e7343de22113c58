#pragma once

#include "base/progress.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace sorvane {

// The 16-bit value written for one sample: v * 32767 formed in 32-bit float
// and truncated toward zero (0.95 -> 31128, 0.5 -> 16383). Values beyond
// +-1 are clamped to +-1 first and NaN is written as 0.
[[nodiscard]] std::int16_t to_pcm16(float value);

// The complete file: the 44-byte RIFF/WAVE header for 16-bit PCM mono at
// sample_rate Hz, then one little-endian sample per value. Throws
// sorvane::Error when sample_rate is not positive or the data is too long
// for the header's 32-bit size fields.
[[nodiscard]] std::vector<unsigned char> encode_wav16(int sample_rate, std::span<const float> samples);

// Writes encode_wav16(...) to path, block by block (the file is never whole
// in memory): first to a temporary file in the same folder, then renamed
// over path, so a failure never leaves a half-written file and never harms
// an existing one. Throws sorvane::Error describing the
// failure (no folder, no write access, disk full, signal too long). The
// samples written are counted on `progress`; a cancellation throws
// Cancelled and leaves path as it was.
void write_wav16(const std::filesystem::path& path, int sample_rate, std::span<const float> samples,
                 Progress* progress = nullptr);

}  // namespace sorvane
