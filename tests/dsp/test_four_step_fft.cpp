#include "dsp/four_step_fft.h"

#include "support/random_signal.h"
#include "dsp/spectrum.h"
#include "dsp/analog_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace sorvane {
namespace {

using testing::random_signal;

Samples four_step_db(const FourStepSpectrum& transform, Samples signal)
{
    Samples db(signal.size() / 2);
    transform.run(signal.data(), db.data());
    return db;
}

double magnitude_of(float db)
{
    return std::pow(10.0, static_cast<double>(db) / 20.0);
}

TEST(FastGuardedDb, MatchesTheLogarithmEverywhere)
{
    for (const double m : {0.0, 1e-300, 1e-12, 1e-10, 3e-10, 1e-5, 0.5, 0.7071067811865476, 0.7071067811865477,
                           1.0, 1.4142135623730951, 2.0, 3.0, 1e5, 123456.789, 1e30, 1e300}) {
        EXPECT_NEAR(fast_guarded_db(m), guarded_db(m), 1e-9) << "magnitude " << m;
    }
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    for (int i = 0; i < 100000; ++i) {
        const double m = std::pow(10.0, exponent(rng));
        ASSERT_NEAR(fast_guarded_db(m), guarded_db(m), 1e-9) << "magnitude " << m;
    }
    EXPECT_TRUE(std::isnan(fast_guarded_db(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(fast_guarded_db(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

// Lengths whose halves split into two factors of different kinds: powers of
// two, odd factors, a prime factor, a square; each against the double
// precision transform of the whole length. The error of a single-precision
// FFT is a small fraction of the signal's largest bin, wherever it falls.
TEST(FourStepSpectrum, MatchesTheWholeTransformForManySplits)
{
    for (const std::size_t n : {std::size_t{2 * 32 * 32}, std::size_t{2 * 36 * 40}, std::size_t{2 * 33 * 35},
                                std::size_t{2 * 64 * 97}, std::size_t{2 * 45 * 45}, std::size_t{2 * 100 * 441}}) {
        const auto transform = FourStepSpectrum::make(n);
        ASSERT_NE(transform, nullptr) << "n = " << n;
        ASSERT_EQ(transform->size(), n);
        const Samples x = random_signal(n, static_cast<unsigned>(n));
        const Samples got = four_step_db(*transform, x);
        const Samples want = spectrum_db(x, SpectrumWindow::rectangular);
        ASSERT_EQ(got.size(), want.size());
        const double peak = magnitude_of(*std::max_element(want.begin(), want.end()));
        for (std::size_t k = 0; k < want.size(); ++k)
            ASSERT_NEAR(magnitude_of(got[k]), magnitude_of(want[k]), 2e-6 * peak) << "n = " << n << ", bin " << k;
    }
}

TEST(FourStepSpectrum, KnownAnswers)
{
    const std::size_t n = 2 * 40 * 50;
    const auto transform = FourStepSpectrum::make(n);
    ASSERT_NE(transform, nullptr);
    // A sine of amplitude A centred on bin 123: A * n / 2 there, the rest
    // some 120 dB below it.
    Samples sine(n);
    for (std::size_t m = 0; m < n; ++m)
        sine[m] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * 123.0 * static_cast<double>(m) / static_cast<double>(n)));
    const Samples s = four_step_db(*transform, sine);
    EXPECT_NEAR(s[123], 20 * std::log10(0.5 * n / 2), 1e-3);
    for (const std::size_t k : {0u, 1u, 122u, 124u, 1999u})
        EXPECT_LT(s[k], 20 * std::log10(0.5 * n / 2) - 110) << "bin " << k;

    // DC lands in bin 0 alone; a zero signal sits on the guard, -200 dB.
    const Samples dc = four_step_db(*transform, Samples(n, 0.25f));
    EXPECT_NEAR(dc[0], 20 * std::log10(0.25 * n), 1e-4);
    for (const std::size_t k : {1u, 2u, 50u, 1999u})
        EXPECT_LT(dc[k], dc[0] - 110) << "bin " << k;
    for (const float v : four_step_db(*transform, Samples(n, 0.0f)))
        ASSERT_FLOAT_EQ(v, -200.0f);
}

TEST(FourStepSpectrum, OneNonFiniteSampleMakesEveryBinNaN)
{
    const std::size_t n = 2 * 32 * 40;
    const auto transform = FourStepSpectrum::make(n);
    ASSERT_NE(transform, nullptr);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        Samples x = random_signal(n, 3);
        x[777] = bad;
        for (const float v : four_step_db(*transform, x))
            ASSERT_TRUE(std::isnan(v)) << "sample " << bad;
    }
}

// Plans run on arrays aligned like the one they were made for; a work array
// at another alignment is transformed all the same.
TEST(FourStepSpectrum, AnyAlignmentOfTheWorkArray)
{
    const std::size_t n = 2 * 48 * 50;
    const auto transform = FourStepSpectrum::make(n);
    ASSERT_NE(transform, nullptr);
    const Samples x = random_signal(n, 4);
    const Samples want = four_step_db(*transform, x);
    Samples shifted(n + 1);
    std::copy(x.begin(), x.end(), shifted.begin() + 1);
    Samples got(n / 2);
    transform->run(shifted.data() + 1, got.data());
    EXPECT_EQ(got, want);
}

// Odd lengths, halves with no split into two factors of at least
// min_factor (twice a prime; a prime times a small factor) and lengths too
// short for one are left to a plan for the whole length.
TEST(FourStepSpectrum, LengthsWithoutABalancedSplit)
{
    for (const std::size_t n : {std::size_t{2 * 32 * 32 + 1}, std::size_t{2 * 1009}, std::size_t{2 * 7919 * 3},
                                std::size_t{2 * 31 * 31}, std::size_t{0}, std::size_t{2}})
        EXPECT_EQ(FourStepSpectrum::make(n), nullptr) << "n = " << n;
}

}  // namespace
}  // namespace sorvane
