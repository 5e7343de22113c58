#pragma once

// The recording the filtering benchmarks run on: three minutes at 44.1 kHz
// of uniform noise in [-0.95, 0.95], the same samples for the same seed.
#include "base/sample_buffer.h"

#include <cstddef>
#include <random>

namespace sorvane::bench {

inline constexpr int recording_rate = 44100;
inline constexpr std::size_t three_minutes = 180 * recording_rate;

inline Samples three_minutes_of_noise(unsigned seed = 1)
{
    Samples x(three_minutes);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.95f, 0.95f);
    for (float& v : x)
        v = uniform(generator);
    return x;
}

}  // namespace sorvane::bench
