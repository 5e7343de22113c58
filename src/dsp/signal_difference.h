#pragma once

#include <span>

namespace sorvane {

// Largest |a_m - b_m| over every sample of the common length (0 for none).
// A NaN difference makes the result NaN, so a broken filtered signal shows.
[[nodiscard]] double max_abs_difference(std::span<const float> a, std::span<const float> b);

}  // namespace sorvane
