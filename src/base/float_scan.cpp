/*
 * Scans float arrays four lanes at a time (two for the double-precision difference) and finishes
 * the last samples with a scalar loop. Comparisons yield a mask per lane, all ones or zero, which
 * selects between the new value and the one kept so far. Where an extreme is sought, the lanes are
 * then folded into scalars and the tail continues from those. Whether NaN is skipped or reported
 * follows from the comparisons it fails.
 */
#include "base/float_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace sorvane {
namespace {

using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
constexpr std::size_t lanes = 4;

// memcpy lets p have any float alignment; dereferencing a Floats pointer would need 16 bytes.
Floats load(const float* p)
{
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Floats splat(float x)
{
    return Floats{x, x, x, x};
}

constexpr float inf = std::numeric_limits<float>::infinity();

}  // namespace

FiniteRange finite_min_max(std::span<const float> y)
{
    constexpr float lowest = std::numeric_limits<float>::lowest();
    constexpr float highest = std::numeric_limits<float>::max();
    // The limits start reversed, so the first finite value in a lane replaces both, unless it
    // equals the limit already there.
    Floats lo = splat(highest);
    Floats hi = splat(lowest);
    const std::size_t n = y.size();
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const Floats v = load(y.data() + k);
        // NaN and +-inf fail the range test and leave lo and hi as they are.
        const Ints finite = (v >= lowest) & (v <= highest);
        lo = (finite & (v < lo)) ? v : lo;
        hi = (finite & (v > hi)) ? v : hi;
    }
    float l = highest;
    float h = lowest;
    for (std::size_t j = 0; j < lanes; ++j) {
        l = lo[j] < l ? lo[j] : l;
        h = hi[j] > h ? hi[j] : h;
    }
    for (; k < n; ++k) {
        const float v = y[k];
        if (v >= lowest && v <= highest) {
            l = v < l ? v : l;
            h = v > h ? v : h;
        }
    }
    // Without a finite value l is still the highest float and h the lowest; a single finite value
    // 2 gives l = h = 2 and passes.
    if (!(l <= h))
        return {};
    return {l, h, true};
}

Extremes first_extremes(std::span<const float> y)
{
    const std::size_t n = y.size();
    // Each lane keeps the first extreme of its own samples (strict
    // comparisons); of equal extremes across lanes the earliest wins.
    Floats lo = splat(inf);
    Floats hi = splat(-inf);
    Ints lo_at = {-1, -1, -1, -1};
    Ints hi_at = {-1, -1, -1, -1};
    std::size_t k = 0;
    // Lane indices are 32-bit, so a longer span skips this loop and the scalar one below scans it
    // all.
    if (n >= lanes && n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        Ints at = {0, 1, 2, 3};
        const Ints step = {4, 4, 4, 4};
        for (; k + lanes <= n; k += lanes) {
            const Floats v = load(y.data() + k);
            const Ints below = v < lo;
            const Ints above = v > hi;
            lo = below ? v : lo;
            lo_at = below ? at : lo_at;
            hi = above ? v : hi;
            hi_at = above ? at : hi_at;
            at += step;
        }
    }
    float l = inf;
    float h = -inf;
    std::size_t l_at = n;
    std::size_t h_at = n;
    for (std::size_t j = 0; j < lanes; ++j) {
        // -1 marks a lane that never saw a sample below inf.
        if (lo_at[j] >= 0) {
            const auto i = static_cast<std::size_t>(lo_at[j]);
            // Lane order is not sample order: with 1 at indices 3 and 4 and 5 elsewhere, lane 0
            // offers index 4 first and lane 3 then replaces it with 3.
            if (lo[j] < l || (lo[j] == l && i < l_at)) {
                l = lo[j];
                l_at = i;
            }
        }
        if (hi_at[j] >= 0) {
            const auto i = static_cast<std::size_t>(hi_at[j]);
            if (hi[j] > h || (hi[j] == h && i < h_at)) {
                h = hi[j];
                h_at = i;
            }
        }
    }
    // Tail indices are larger than those found so far, so strict comparisons keep the earlier of
    // equal extremes.
    for (; k < n; ++k) {
        const float v = y[k];
        if (v < l) {
            l = v;
            l_at = k;
        }
        if (v > h) {
            h = v;
            h_at = k;
        }
    }
    return {l_at, h_at};
}

float max_abs(std::span<const float> y)
{
    Floats peak = splat(0.0f);
    const std::size_t n = y.size();
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        Floats v = load(y.data() + k);
        v = v < 0.0f ? -v : v;
        // NaN fails v > peak and the old peak stays; written as peak > v ? peak : v, the selection
        // would take the NaN over.
        peak = v > peak ? v : peak;
    }
    float p = 0.0f;
    for (std::size_t j = 0; j < lanes; ++j)
        p = peak[j] > p ? peak[j] : p;
    for (; k < n; ++k) {
        const float v = std::fabs(y[k]);
        p = v > p ? v : p;
    }
    return p;
}

Peak peak_of_finite(std::span<const float> y)
{
    constexpr float highest = std::numeric_limits<float>::max();
    Floats peak = splat(0.0f);
    Ints finite = {-1, -1, -1, -1};
    const std::size_t n = y.size();
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        Floats v = load(y.data() + k);
        v = v < 0.0f ? -v : v;
        // NaN fails the comparison, and so does inf; both count as 0 for the
        // peak (the bits of a vector cast are kept), so that the maximum is
        // a plain one.
        const Ints ok = v <= highest;
        // A lane drops to 0 at its first non-finite value and stays there.
        finite &= ok;
        // Lanes 1, NaN, 3, inf become 1, 0, 3, 0.
        const Floats w = reinterpret_cast<Floats>(reinterpret_cast<Ints>(v) & ok);
        peak = w > peak ? w : peak;
    }
    Peak out;
    for (std::size_t j = 0; j < lanes; ++j) {
        out.peak = peak[j] > out.peak ? peak[j] : out.peak;
        out.all_finite = out.all_finite && finite[j] != 0;
    }
    for (; k < n; ++k) {
        const float v = std::fabs(y[k]);
        if (v <= highest)
            out.peak = v > out.peak ? v : out.peak;
        else
            out.all_finite = false;
    }
    return out;
}

// Multiplying by a precomputed factor / divisor would round differently, so both loops keep the
// two steps.
void divide_and_scale(std::span<float> y, float divisor, float factor)
{
    const Floats d = splat(divisor);
    const Floats f = splat(factor);
    const std::size_t n = y.size();
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
        const Floats v = load(y.data() + k) / d * f;
        std::memcpy(y.data() + k, &v, sizeof v);
    }
    for (; k < n; ++k)
        y[k] = y[k] / divisor * factor;
}

double max_abs_difference_of(std::span<const float> a, std::span<const float> b)
{
    using Doubles = double __attribute__((vector_size(16)));
    using Longs = std::int64_t __attribute__((vector_size(16)));
    // Samples past the end of the shorter span are ignored.
    const std::size_t n = std::min(a.size(), b.size());
    Doubles best = {0.0, 0.0};
    Longs nan = {0, 0};
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const Doubles x = {static_cast<double>(a[k]), static_cast<double>(a[k + 1])};
        const Doubles z = {static_cast<double>(b[k]), static_cast<double>(b[k + 1])};
        Doubles d = x - z;
        d = d < 0.0 ? -d : d;
        // best can't carry NaN, since d > best is false for it, so NaN is recorded apart. With a =
        // {1, inf} and b = {3, inf} the differences are 2 and NaN, and the call returns NaN.
        nan |= d != d;
        best = d > best ? d : best;
    }
    double result = best[0] > best[1] ? best[0] : best[1];
    bool any_nan = nan[0] != 0 || nan[1] != 0;
    for (; k < n; ++k) {
        const double d = std::abs(static_cast<double>(a[k]) - static_cast<double>(b[k]));
        any_nan = any_nan || std::isnan(d);
        result = d > result ? d : result;
    }
    return any_nan ? std::numeric_limits<double>::quiet_NaN() : result;
}

}  // namespace sorvane
