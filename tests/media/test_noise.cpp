#include "media/noise.h"
#include "base/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// Half-scale sine, long enough that the sample mean and deviation of the
// noise sit well inside the tolerances below (relative error of sigma
// estimates ~ 1/sqrt(2N) = 0.1 %).
Samples sine(std::size_t n, double amplitude)
{
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 441.0 *
                                                       static_cast<double>(i) / 44100.0));
    return s;
}

struct Stats {
    double mean = 0.0;
    double sigma = 0.0;
    double power = 0.0;
};

Stats stats_of(const std::vector<double>& v)
{
    Stats st;
    for (const double x : v) {
        st.mean += x;
        st.power += x * x;
    }
    const auto n = static_cast<double>(v.size());
    st.mean /= n;
    st.power /= n;
    st.sigma = std::sqrt(st.power - st.mean * st.mean);
    return st;
}

double number_after(const std::string& text, const std::string& marker)
{
    const auto at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << text;
    return std::stod(text.substr(at + marker.size()));
}

struct NoiseCase {
    const char* name;
    NoiseSettings settings;
    double expected_sigma;  // for the half-scale sine, P_s = 0.125
    bool rescaled;          // the sum's peak exceeds 1.0
    const char* info;       // the description, up to the measured ratio
};

class NoiseStatistics : public ::testing::TestWithParam<NoiseCase> {};

// The noise must be zero-mean with the requested deviation; a rescaled sum
// must keep the ratio of signal to noise and land on a peak of 0.95.
TEST_P(NoiseStatistics, DeviationMeanAndScaling)
{
    const NoiseCase& c = GetParam();
    const std::size_t n = 400'000;
    const Samples clean = sine(n, 0.5);
    std::mt19937_64 rng(12345);
    const NoiseResult result = add_noise(clean, c.settings, rng);
    ASSERT_EQ(result.samples.size(), n);

    double peak = 0.0;
    for (const float s : result.samples)
        peak = std::max(peak, std::abs(static_cast<double>(s)));

    // Undo the scaling (if any) by projecting onto the clean signal; the
    // noise is independent of it, so the projection recovers the factor.
    double dot = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        dot += static_cast<double>(result.samples[i]) * clean[i];
        energy += static_cast<double>(clean[i]) * clean[i];
    }
    const double scale = dot / energy;
    if (c.rescaled) {
        EXPECT_NEAR(peak, 0.95, 1e-6);
        EXPECT_LT(scale, 0.99);
    } else {
        EXPECT_LE(peak, 1.0);
        EXPECT_NEAR(scale, 1.0, 0.01);
    }

    std::vector<double> noise(n);
    for (std::size_t i = 0; i < n; ++i)
        noise[i] = static_cast<double>(result.samples[i]) / scale - clean[i];
    const Stats st = stats_of(noise);
    EXPECT_NEAR(st.sigma, c.expected_sigma, 0.02 * c.expected_sigma);
    EXPECT_LT(std::abs(st.mean), 5.0 * c.expected_sigma / std::sqrt(static_cast<double>(n)));

    if (c.settings.mode == NoiseMode::snr) {
        EXPECT_EQ(result.info, c.info);
    } else {
        // The ratio in the text is the one measured on this very draw.
        const double measured = 10.0 * std::log10(mean_power(clean) / st.power);
        EXPECT_EQ(result.info.rfind(c.info, 0), 0u) << result.info;
        EXPECT_NEAR(number_after(result.info, "(≈"), measured, 0.06) << result.info;
        EXPECT_EQ(result.info.substr(result.info.size() - 8), " dB SNR)");
    }
}

// Levels outside the controls' stepping ranges (5..50 dB, -80..-10 dB) are
// used as given.
INSTANTIATE_TEST_SUITE_P(
    BothModes, NoiseStatistics,
    ::testing::Values(
        NoiseCase{"snr 20", {NoiseMode::snr, 20.0}, std::sqrt(0.125 / 100.0), false,
                  "SNR: 20.0 dB"},
        NoiseCase{"snr 60 typed", {NoiseMode::snr, 60.0}, std::sqrt(0.125 / 1e6), false,
                  "SNR: 60.0 dB"},
        NoiseCase{"snr minus 5 typed", {NoiseMode::snr, -5.0},
                  std::sqrt(0.125 * std::pow(10.0, 0.5)), true, "SNR: -5.0 dB"},
        NoiseCase{"snr 17.25", {NoiseMode::snr, 17.25}, std::sqrt(0.125 / std::pow(10.0, 1.725)),
                  false, "SNR: 17.2 dB"},
        NoiseCase{"level minus 40", {NoiseMode::amplitude, -40.0}, 0.01, false,
                  "Level: -40.0 dB (≈"},
        NoiseCase{"level minus 80", {NoiseMode::amplitude, -80.0}, 1e-4, false,
                  "Level: -80.0 dB (≈"},
        NoiseCase{"level minus 10", {NoiseMode::amplitude, -10.0}, std::pow(10.0, -0.5), true,
                  "Level: -10.0 dB (≈"}),
    [](const auto& param_info) {
        std::string name = param_info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(Noise, SilentRecording)
{
    const Samples silence(50'000, 0.0f);
    std::mt19937_64 rng(7);

    // SNR mode: no signal power, so no noise either; the description stays.
    const NoiseResult snr = add_noise(silence, {NoiseMode::snr, 20.0}, rng);
    EXPECT_EQ(snr.samples, silence);
    EXPECT_EQ(snr.info, "SNR: 20.0 dB");

    // Constant level: the noise is there and the measured ratio is -inf.
    const NoiseResult level = add_noise(silence, {NoiseMode::amplitude, -40.0}, rng);
    EXPECT_EQ(level.info, "Level: -40.0 dB (≈-inf dB SNR)");
    std::vector<double> noise(level.samples.begin(), level.samples.end());
    EXPECT_NEAR(stats_of(noise).sigma, 0.01, 0.0002);
}

// Levels far beyond a float's range (10^20 and 10^100 times full scale):
// the sum must neither overflow nor lose the 0.95 peak; it is then the
// noise alone, so the scaled samples keep the draw's own ratio of peak to
// deviation.
TEST(Noise, LevelsBeyondTheRangeOfAFloatStillScaleToThePeak)
{
    const Samples clean = sine(100'000, 0.5);
    for (const double level_db : {400.0, 2000.0}) {
        std::mt19937_64 rng(3);
        const NoiseResult result = add_noise(clean, {NoiseMode::amplitude, level_db}, rng);
        double peak = 0.0;
        std::vector<double> values;
        values.reserve(result.samples.size());
        for (const float s : result.samples) {
            ASSERT_TRUE(std::isfinite(s)) << level_db;
            peak = std::max(peak, std::abs(static_cast<double>(s)));
            values.push_back(s);
        }
        EXPECT_NEAR(peak, 0.95, 1e-6) << level_db;
        // About 4.4 deviations to the largest of 10^5 normals.
        const double sigma = stats_of(values).sigma;
        EXPECT_GT(peak / sigma, 3.5) << level_db;
        EXPECT_LT(peak / sigma, 5.5) << level_db;
    }
}

TEST(Noise, LevelWithoutMeasurableNoiseOmitsTheRatio)
{
    // 10^(-400/20) underflows to 0: no noise power, so no ratio to quote.
    std::mt19937_64 rng(7);
    const Samples clean = sine(1000, 0.5);
    const NoiseResult r = add_noise(clean, {NoiseMode::amplitude, -8000.0}, rng);
    EXPECT_EQ(r.info, "Level: -8000.0 dB");
    EXPECT_EQ(r.samples, clean);
}

// "nan", "inf" and "1e400" (which reads as inf) are refused before any
// number is drawn: the generator is left where it was.
TEST(Noise, NonFiniteLevelIsRefusedNamingTheValue)
{
    const Samples clean = sine(100, 0.5);
    const struct {
        double level;
        const char* shown;
    } cases[] = {{std::nan(""), "'nan'"},
                 {std::numeric_limits<double>::infinity(), "'inf'"},
                 {-std::numeric_limits<double>::infinity(), "'-inf'"}};
    for (const auto& c : cases) {
        for (const NoiseMode mode : {NoiseMode::snr, NoiseMode::amplitude}) {
            std::mt19937_64 rng(5);
            try {
                (void)add_noise(clean, {mode, c.level}, rng);
                ADD_FAILURE() << c.shown << " accepted";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), std::string("the noise level must be a finite number of dB, not ") +
                                                     c.shown + "; enter a number such as 20");
            }
            EXPECT_EQ(rng(), std::mt19937_64(5)()) << "numbers were drawn";
        }
    }
}

TEST(Noise, SeededGeneratorRepeatsAndEachDrawIsFresh)
{
    const Samples clean = sine(2000, 0.5);
    std::mt19937_64 a(99);
    std::mt19937_64 b(99);
    const NoiseResult first_a = add_noise(clean, {NoiseMode::snr, 20.0}, a);
    const NoiseResult first_b = add_noise(clean, {NoiseMode::snr, 20.0}, b);
    EXPECT_EQ(first_a.samples, first_b.samples);
    const NoiseResult second_a = add_noise(clean, {NoiseMode::snr, 20.0}, a);
    EXPECT_NE(second_a.samples, first_a.samples);

    std::mt19937_64 u1 = make_random_generator();
    std::mt19937_64 u2 = make_random_generator();
    EXPECT_NE(add_noise(clean, {NoiseMode::snr, 20.0}, u1).samples,
              add_noise(clean, {NoiseMode::snr, 20.0}, u2).samples);
}

// A saved project repeats its noise from the seed alone, so the draw must
// stay the stream of std::normal_distribution<double> on std::mt19937_64,
// and leave the engine where that distribution leaves it, whatever the
// drawing does in blocks and on threads. Lengths: inside one block, across
// more blocks than are drawn at once, ending half-way through an accepted
// pair; engines that have drawn an odd number of words before.
TEST(Noise, DrawIsTheStandardNormalStreamAndLeavesTheEngineWhereItWould)
{
    const double sigma = 0.1;  // -20 dB: no sum reaches 1, so no rescaling
    for (const DrawThreads threads : {DrawThreads::helpers, DrawThreads::caller}) {
        const char* const how = threads == DrawThreads::helpers ? "with helpers" : "on the caller's thread";
        for (const std::size_t n : {std::size_t{1}, std::size_t{1001}, std::size_t{1'000'001}}) {
            for (const unsigned long long words_before : {0ULL, 7ULL, 311ULL, 312ULL}) {
                std::mt19937_64 drawn(2024);
                drawn.discard(words_before);
                std::mt19937_64 expected = drawn;
                const Samples clean(n, 0.0f);
                const NoiseResult result =
                    add_noise(clean, 0.0, {NoiseMode::amplitude, -20.0}, drawn, nullptr, {}, threads);

                std::normal_distribution<double> unit(0.0, 1.0);
                std::size_t differing = 0;
                for (std::size_t i = 0; i < n; ++i)
                    differing += result.samples[i] != static_cast<float>(sigma * unit(expected));
                EXPECT_EQ(differing, 0u) << n << " samples after " << words_before << " words " << how;
                EXPECT_TRUE(drawn == expected) << n << " samples after " << words_before << " words " << how;
            }
        }
    }
}

// The state word that std::mt19937_64 tempers into `word`.
std::uint64_t untempered(std::uint64_t y)
{
    y ^= y >> 43;
    y ^= (y << 37) & 0xfff7eee000000000ULL;
    std::uint64_t x = y;
    for (int i = 0; i < 4; ++i)
        x = y ^ ((x << 17) & 0x71d67fffeda60000ULL);
    y = x;
    for (int i = 0; i < 3; ++i)
        x = y ^ ((x >> 29) & 0x5555555555555555ULL);
    return x;
}

// An engine whose next outputs are `words`, then whatever its state holds.
std::mt19937_64 engine_drawing_next(const std::vector<std::uint64_t>& words)
{
    std::stringstream text;
    text << std::mt19937_64(99);
    std::vector<std::uint64_t> state(312);
    for (std::uint64_t& w : state)
        text >> w;
    for (std::size_t i = 0; i < words.size(); ++i)
        state[i] = untempered(words[i]);
    std::stringstream crafted;
    for (const std::uint64_t w : state)
        crafted << w << ' ';
    crafted << 0;
    std::mt19937_64 engine;
    crafted >> engine;
    return engine;
}

// The words at the edges of the polar method: a word that rounds up to 2^64
// (2^64 - 1024 and above, turned into the largest double below 1), the word
// just below that does not, the exact middle (0), a pair at the centre
// (r2 = 0, rejected), a pair in the corner (r2 = 2, rejected).
TEST(Noise, DrawAtTheEdgesOfTheUnitDiscIsTheStandardOne)
{
    const std::uint64_t top = ~std::uint64_t{0};
    const std::uint64_t half = std::uint64_t{1} << 63;
    const std::vector<std::uint64_t> words{half, half, 0, 0, top, half, top - 1023, half + 5, top - 1024, 12345,
                                           half, top - 1025, 1, half};
    std::mt19937_64 probe = engine_drawing_next(words);
    for (const std::uint64_t w : words)
        ASSERT_EQ(probe(), w);
    for (const DrawThreads threads : {DrawThreads::helpers, DrawThreads::caller}) {
        std::mt19937_64 drawn = engine_drawing_next(words);
        std::mt19937_64 expected = drawn;
        const std::size_t n = 9;
        const NoiseResult result =
            add_noise(Samples(n, 0.0f), 0.0, {NoiseMode::amplitude, -20.0}, drawn, nullptr, {}, threads);
        std::normal_distribution<double> unit(0.0, 1.0);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(result.samples[i], static_cast<float>(0.1 * unit(expected))) << "sample " << i;
        EXPECT_TRUE(drawn == expected);
    }
}

struct PeakCase {
    const char* name;
    std::vector<double> signal;
    bool scaled;
};

TEST(Noise, LimitPeakOnlyAboveOne)
{
    const std::vector<PeakCase> cases = {
        {"peak exactly 1.0", {0.5, -1.0, 0.25}, false},
        {"positive peak exactly 1.0", {1.0, -0.3}, false},
        {"peak below 1", {0.2, -0.9}, false},
        {"peak 1.0001", {0.5, -1.0001, 0.25}, true},
        {"peak 3", {3.0, -1.5, 0.0}, true},
    };
    for (const PeakCase& c : cases) {
        std::vector<double> v = c.signal;
        const double factor = limit_peak(v);
        if (!c.scaled) {
            EXPECT_EQ(v, c.signal) << c.name;
            EXPECT_EQ(factor, 1.0) << c.name;
            continue;
        }
        double peak = 0.0;
        for (const double x : c.signal)
            peak = std::max(peak, std::abs(x));
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_DOUBLE_EQ(v[i], c.signal[i] * 0.95 / peak) << c.name << " at " << i;
        EXPECT_DOUBLE_EQ(factor, 0.95 / peak) << c.name;
    }
}

}  // namespace
}  // namespace sorvane
