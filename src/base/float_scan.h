#pragma once

#include <cstddef>
#include <span>

namespace sorvane {

// Scans over signal-sized float arrays, four samples at a time (compiler
// vector types: SSE2 on x86-64, plain code where a target has no vectors).
// Each gives exactly what the plain sample-by-sample loop gives.

// Smallest and largest finite value (NaN and +-inf skipped); found is false
// when there is none.
struct FiniteRange {
    float lo = 0.0f;
    float hi = 0.0f;
    bool found = false;
};
[[nodiscard]] FiniteRange finite_min_max(std::span<const float> y);

// Indices of the first smallest and the first largest sample of y, by the
// comparisons v < lo and v > hi from lo = +inf and hi = -inf: NaN is never
// chosen, -inf can be the smallest and +inf the largest. y.size() stands for
// none (an empty span, only NaN; only +inf has no smallest, only -inf no
// largest).
struct Extremes {
    std::size_t lo_index = 0;
    std::size_t hi_index = 0;
};
[[nodiscard]] Extremes first_extremes(std::span<const float> y);

// The largest |v|, NaN skipped; 0 for an empty span.
[[nodiscard]] float max_abs(std::span<const float> y);

// The largest |v| and whether every value is finite (no NaN, no +-inf); when
// one is not, peak is that of the finite values.
struct Peak {
    float peak = 0.0f;
    bool all_finite = true;
};
[[nodiscard]] Peak peak_of_finite(std::span<const float> y);

// v = v / divisor * factor for every sample, in that order of operations.
void divide_and_scale(std::span<float> y, float divisor, float factor);

// The largest |a_m - b_m| over the common length, in double precision;
// NaN when any difference is NaN, 0 for no samples.
[[nodiscard]] double max_abs_difference_of(std::span<const float> a, std::span<const float> b);

}  // namespace sorvane
