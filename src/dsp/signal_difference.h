#pragma once

#include "base/sample_buffer.h"

#include <span>

namespace sorvane {

// Largest |a_m - b_m| over every sample of the common length (0 for none).
// A NaN difference makes the result NaN, so a broken filtered signal shows.
[[nodiscard]] double max_abs_difference(std::span<const float> a, std::span<const float> b);
// The same for two signals of the window (neither null), computed once per
// pair and kept while both live (BufferMemo): a worker computes it for the
// waveform that will show the pair.
[[nodiscard]] double kept_max_abs_difference(const SampleBuffer& a, const SampleBuffer& b);

}  // namespace sorvane
