/*
 * Measures how far two signals differ with one shared scan, whose result only the buffer version
 * keeps.
 */
#include "dsp/signal_difference.h"

#include "base/buffer_memo.h"
#include "base/float_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvane {

double max_abs_difference(std::span<const float> a, std::span<const float> b)
{
    return max_abs_difference_of(a, b);
}

double kept_max_abs_difference(const SampleBuffer& a, const SampleBuffer& b)
{
    // Static, since a memo made anew in each call would hold nothing to reuse.
    static BufferMemo<double, 2> kept;
    return *kept.get({a, b}, [&] { return max_abs_difference_of(*a, *b); });
}

}  // namespace sorvane
