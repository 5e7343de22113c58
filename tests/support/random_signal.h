#pragma once

#include "base/sample_buffer.h"

#include <cstddef>
#include <random>

namespace sorvane::testing {

// n samples uniform in [-1, 1), the same for the same seed.
inline Samples random_signal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Samples x(n);
    for (float& v : x)
        v = u(rng);
    return x;
}

}  // namespace sorvane::testing
