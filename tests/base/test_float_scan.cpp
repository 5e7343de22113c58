/*
 * Holds the scanning functions to plain loops written out in the tests, over the set of signals
 * that signals() builds. The loops define the right answer for ties, NaN, infinities and empty
 * input, so results are compared exactly, without a tolerance. One test covers the positions of
 * the extremes, the other the ranges, peaks, differences and scaling.
 */
#include "base/float_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace sorvane {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Signals of every length up to a few blocks of lanes and a long one, with
// repeated values (ties between lanes), NaN and +-inf mixed in or not.
std::vector<std::vector<float>> signals()
{
    std::vector<std::vector<float>> all;
    // The fixed seed repeats the same signals on each run with a given standard library.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> level(-3, 3);
    std::uniform_int_distribution<int> odd(0, 9);
    for (std::size_t n = 0; n <= 21; ++n) {
        // Kind 0 is all finite, 1 adds NaN, 2 adds both infinities as well, and 3 then turns about
        // half the samples into NaN. Each condition draws afresh, so a later one may overwrite an
        // earlier value.
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<float> y(n);
            for (float& v : y) {
                v = 0.25f * static_cast<float>(level(rng));
                if (kind >= 1 && odd(rng) == 0)
                    v = nan;
                if (kind >= 2 && odd(rng) == 1)
                    v = inf;
                if (kind >= 2 && odd(rng) == 2)
                    v = -inf;
                if (kind == 3)
                    v = odd(rng) < 5 ? nan : v;
            }
            all.push_back(y);
        }
    }
    std::vector<float> long_one(10007);
    for (float& v : long_one)
        v = 0.01f * static_cast<float>(level(rng));
    // The rest lies within +-0.03, so the maximum is tied at 777 and 9000 and only index 777 is
    // right; the minimum is at 4321.
    long_one[777] = 0.5f;
    long_one[9000] = 0.5f;
    long_one[4321] = -0.5f;
    all.push_back(long_one);
    all.push_back(std::vector<float>(9, inf));
    all.push_back(std::vector<float>(9, -inf));
    all.push_back(std::vector<float>(9, nan));
    return all;
}

TEST(FloatScan, ExtremesAreTheFirstOnesThePlainLoopFinds)
{
    for (const auto& y : signals()) {
        // The length stands for "none found". Nine times +inf leaves lo_at at 9, since inf < inf
        // is false, while hi_at becomes 0; NaN fails both comparisons.
        std::size_t lo_at = y.size();
        std::size_t hi_at = y.size();
        float lo = inf;
        float hi = -inf;
        for (std::size_t k = 0; k < y.size(); ++k) {
            if (y[k] < lo) {
                lo = y[k];
                lo_at = k;
            }
            if (y[k] > hi) {
                hi = y[k];
                hi_at = k;
            }
        }
        const Extremes got = first_extremes(y);
        ASSERT_EQ(got.lo_index, lo_at) << "length " << y.size();
        ASSERT_EQ(got.hi_index, hi_at) << "length " << y.size();
    }
}

TEST(FloatScan, RangesPeaksAndDifferencesMatchThePlainLoops)
{
    for (const auto& y : signals()) {
        // Starting with lo above hi makes lo <= hi true only once a finite value has been seen.
        float lo = std::numeric_limits<float>::max();
        float hi = std::numeric_limits<float>::lowest();
        float peak = 0.0f;
        float finite_peak = 0.0f;
        bool all_finite = true;
        for (const float v : y) {
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                finite_peak = std::max(finite_peak, std::fabs(v));
            } else {
                all_finite = false;
            }
            // The argument order matters: std::max returns its first argument when the second is
            // NaN, so NaN is skipped here while infinity counts.
            peak = std::max(peak, std::fabs(v));
        }
        const FiniteRange range = finite_min_max(y);
        ASSERT_EQ(range.found, lo <= hi) << "length " << y.size();
        if (range.found) {
            ASSERT_EQ(range.lo, lo) << "length " << y.size();
            ASSERT_EQ(range.hi, hi) << "length " << y.size();
        }
        ASSERT_EQ(max_abs(y), peak) << "length " << y.size();
        const Peak checked = peak_of_finite(y);
        ASSERT_EQ(checked.all_finite, all_finite) << "length " << y.size();
        ASSERT_EQ(checked.peak, finite_peak) << "length " << y.size();

        std::vector<float> other(y.rbegin(), y.rend());
        other.push_back(3.0f);   // one longer: only the common length counts
        double most = 0.0;
        bool any_nan = false;
        for (std::size_t m = 0; m < y.size(); ++m) {
            // inf - inf is NaN, so equal infinities that meet here set any_nan even when y itself
            // holds no NaN.
            const double d = std::abs(static_cast<double>(y[m]) - static_cast<double>(other[m]));
            any_nan = any_nan || std::isnan(d);
            most = std::max(most, d);
        }
        const double got = max_abs_difference_of(y, other);
        if (any_nan)
            ASSERT_TRUE(std::isnan(got)) << "length " << y.size();
        else
            ASSERT_EQ(got, most) << "length " << y.size();

        std::vector<float> scaled = y;
        divide_and_scale(scaled, 0.7f, 0.95f);
        for (std::size_t k = 0; k < y.size(); ++k) {
            // Division comes first, then the product: another order could round differently and
            // fail the exact comparison. NaN never equals itself, hence the second condition
            // below.
            const float want = y[k] / 0.7f * 0.95f;
            ASSERT_TRUE(scaled[k] == want || (std::isnan(scaled[k]) && std::isnan(want))) << "sample " << k;
        }
    }
}

}  // namespace
}  // namespace sorvane
