#pragma once

#include "filter/analog_filter.h"

#include <array>
#include <span>
#include <vector>

namespace sorvane {

// Zeros, poles and gain of a transfer function: H = gain * prod(x - z) / prod(x - p).
struct Zpk {
    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    double gain = 1.0;
};

// One second-order section b(z^-1) / a(z^-1) with a[0] = 1, laid out as a row
// of scipy's sos array: [b0 b1 b2 a0 a1 a2].
struct SosSection {
    std::array<double, 3> b{};
    std::array<double, 3> a{1.0, 0.0, 0.0};
};

// A cascade of second-order sections. The overall gain is folded into the
// first section's numerator, as scipy.signal.zpk2sos folds it.
struct SosFilter {
    std::vector<SosSection> sections;
};

}  // namespace sorvane
