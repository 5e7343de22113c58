#pragma once

#include "base/progress.h"
#include "base/sample_buffer.h"

#include <filesystem>

namespace sorvane {

struct LoadedAudio {
    int sample_rate = 0;        // Hz, > 0
    SampleBuffer samples;       // mono, peak-normalised to 0.95 unless silent
};

// Reads any file libsndfile reads (WAV of every PCM and float width, FLAC,
// OGG, AIFF, ...), mixes all channels to mono by their mean, and scales the
// result to a peak of 0.95 (a silent file stays silent). Integer PCM is
// centred and scaled to [-1, 1): 8-bit as (v - 128) / 128, 16-bit / 32768,
// 24-bit / 8388608, 32-bit / 2147483648; floating point is taken as stored.
// Throws sorvane::Error naming what is wrong: an unreadable or non-audio
// file, a sample rate of 0, a file without samples, NaN or infinite samples.
// Nothing is returned unless every step succeeded. Counts the frames read
// on `progress` (throws Cancelled when it is cancelled).
[[nodiscard]] LoadedAudio load_audio(const std::filesystem::path& path, Progress* progress = nullptr);

// Divides by the largest absolute value and multiplies by 0.95; an all-zero
// signal is returned unchanged. Works in 32-bit floating point, as the
// working signal is held.
void normalise_peak(Samples& samples);

}  // namespace sorvane
