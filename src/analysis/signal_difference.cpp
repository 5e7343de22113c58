/*
 * Finds the largest absolute difference between two float signals over their common length, which
 * is 0 when either is empty.
 */
#include "analysis/signal_difference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvane {

double max_abs_difference(std::span<const float> a, std::span<const float> b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double best = 0.0;
    bool nan = false;
    for (std::size_t m = 0; m < n; ++m) {
        const double d = std::abs(static_cast<double>(a[m]) - static_cast<double>(b[m]));
        // std::max(best, d) keeps best when d is NaN, so a NaN has to be remembered apart.
        nan = nan || std::isnan(d);
        best = std::max(best, d);
    }
    return nan ? std::numeric_limits<double>::quiet_NaN() : best;
}

}  // namespace sorvane
