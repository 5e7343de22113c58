// Transfer functions at the edges of what a student can type: order 20,
// coefficients near 1e12 and 1e-12, poles on the Nyquist frequency and at
// the bilinear transform's singular point 2*fs, leading zeros, improper H.
// Filtering either succeeds with a usable signal or fails with a message;
// the analysis report always comes back whole, with error lines in place of
// the sections that cannot be computed.
#include "dsp/report.h"
#include "base/error.h"
#include "dsp/filter_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using sorvane::AnalogFilter;

constexpr int rate = 8000;

// Coefficients of prod (s - r), highest power first; complex roots must come
// in conjugate pairs.
std::vector<double> from_roots(const std::vector<std::complex<double>>& roots)
{
    std::vector<std::complex<double>> poly{1.0};
    for (const auto& r : roots) {
        poly.push_back(0.0);
        for (std::size_t i = poly.size() - 1; i > 0; --i)
            poly[i] -= r * poly[i - 1];
    }
    std::vector<double> out;
    for (const auto& c : poly)
        out.push_back(c.real());
    return out;
}

// Butterworth low-pass of the given order and corner (rad/s).
AnalogFilter butterworth(int order, double wc)
{
    std::vector<std::complex<double>> roots;
    for (int k = 1; k <= order; ++k)
        roots.push_back(std::polar(wc, std::numbers::pi * (2.0 * k + order - 1) / (2.0 * order)));
    return AnalogFilter{{std::pow(wc, order)}, from_roots(roots)};
}

std::vector<double> scaled(std::vector<double> v, double factor)
{
    for (double& x : v)
        x *= factor;
    return v;
}

// One second of a two-tone test signal at the test rate.
sorvane::Samples test_signal()
{
    sorvane::Samples x(rate);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        x[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t) +
                                  0.4 * std::sin(2 * std::numbers::pi * 3000 * t));
    }
    return x;
}

// Filters the test signal; the result, or the failure's message.
struct Outcome {
    sorvane::SampleBuffer signal;
    std::string error;
};

Outcome apply(const AnalogFilter& filter)
{
    try {
        return {sorvane::apply_filter(filter, test_signal(), rate, 1.0), {}};
    } catch (const sorvane::Error& e) {
        return {nullptr, e.what()};
    }
}

std::string report_of(const AnalogFilter& filter, const sorvane::SampleBuffer& filtered)
{
    sorvane::ReportInput input;
    input.filter = filter;
    input.sample_rate = rate;
    input.original_audio = sorvane::make_buffer(test_signal());
    input.filtered_audio = filtered;
    return sorvane::build_report(input);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text between two headings (the first one included).
std::string section(const std::string& report, const std::string& from, const std::string& to)
{
    const auto begin = report.find(from);
    const auto end = report.find(to, begin);
    return begin == std::string::npos || end == std::string::npos ? std::string() : report.substr(begin, end - begin);
}

// What filtering the test signal must give.
enum class Filtering { succeeds, fails, either };

struct Case {
    const char* name;
    AnalogFilter filter;
    Filtering filtering;
    const char* filter_error;   // part of apply_filter's message when it fails
    const char* stability;      // verdict line of the stability block
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const double nyquist_w = std::numbers::pi * rate;  // rad/s
const double two_fs = 2.0 * rate;

class ExtremeFilter : public ::testing::TestWithParam<Case> {};

TEST_P(ExtremeFilter, FailsWithAMessageOrGivesAUsableSignalAndAWholeReport)
{
    const Case& c = GetParam();
    const Outcome out = apply(c.filter);
    if (c.filtering == Filtering::fails) {
        EXPECT_FALSE(out.signal) << "filtering was expected to fail";
    }
    if (c.filtering == Filtering::succeeds) {
        ASSERT_TRUE(out.signal) << out.error;
    }
    if (!out.signal) {
        EXPECT_TRUE(contains(out.error, c.filter_error)) << out.error;
        EXPECT_GT(out.error.size(), 20u) << out.error;
    } else {
        ASSERT_EQ(out.signal->size(), static_cast<std::size_t>(rate));
        float peak = 0.0f;
        for (float v : *out.signal) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_NEAR(peak, 0.95f, 1e-6f);
    }

    const std::string report = report_of(c.filter, out.signal);
    EXPECT_FALSE(contains(report, "COMPREHENSIVE ANALYSIS ERROR")) << report;
    for (const char* heading : {"🎯 1. FREQUENCY RESPONSE CHARACTERISTICS:", "⏱️  2. TIME DOMAIN ANALYSIS:",
                                "📊 3. PERFORMANCE METRICS:", "🔍 STABILITY ANALYSIS:",
                                "🎓 4. EDUCATIONAL ENHANCEMENTS:", "💻 IMPLEMENTATION CODE:"})
        EXPECT_TRUE(contains(report, heading)) << heading << "\n" << report;
    EXPECT_TRUE(report.ends_with("t, y = signal.step(H)\n"));
    EXPECT_TRUE(contains(report, c.stability)) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtremeFilter,
    ::testing::Values(
        Case{"butterworth_order_20", butterworth(20, 2 * std::numbers::pi * 1000), Filtering::succeeds, "",
             "✅ SYSTEM IS STABLE"},
        // Twenty poles at -1 land on one point next to z = 1. Their roots
        // scatter by eps^(1/20) around -1 but stay in the left half-plane,
        // and the cascade of sections keeps the digital filter stable.
        Case{"order_20_poles_at_minus_one", {{1}, from_roots(std::vector<std::complex<double>>(20, -1.0))},
             Filtering::succeeds, "", "✅ SYSTEM IS STABLE"},
        Case{"coefficients_near_1e12", {{1e12}, {1e12, 1.1e12}}, Filtering::succeeds, "", "✅ SYSTEM IS STABLE"},
        Case{"coefficients_near_1e_minus_12", {{1e-12, 0}, {2e-12, 2e-13, 2e-12}}, Filtering::succeeds, "",
             "✅ SYSTEM IS STABLE"},
        Case{"stiff_poles_1e12_apart", {{1}, {1e-12, 1, 1}}, Filtering::succeeds, "", "✅ SYSTEM IS STABLE"},
        Case{"poles_on_the_nyquist_frequency", {{1}, {1, 0, nyquist_w * nyquist_w}}, Filtering::succeeds, "",
             "⚠️  MARGINALLY STABLE"},
        Case{"pole_at_the_bilinear_singular_point", {{1}, {1, -two_fs}}, Filtering::fails, "",
             "❌ SYSTEM IS UNSTABLE"},
        Case{"leading_zeros_before_a_denominator", {{0, 0, 1}, {0, 0, 0, 1, 1}}, Filtering::succeeds, "",
             "✅ SYSTEM IS STABLE"},
        Case{"constant_denominator_after_leading_zeros", {{1, 1}, {0, 0, 1e-11}}, Filtering::fails, "improper",
             "✅ NO POLES (FIR Filter) - Always stable"},
        Case{"improper", {{1, 0, 0}, {1, 1}}, Filtering::fails, "improper", "✅ SYSTEM IS STABLE"},
        Case{"huge_coefficients", {{1e300}, {1e300, 1e300}}, Filtering::succeeds, "", "✅ SYSTEM IS STABLE"}),
    [](const auto& test) { return std::string(test.param.name); });

// A 20th-order Butterworth low-pass at 1 kHz on three minutes at 44.1 kHz:
// one difference equation of that order overflows through rounding, the
// cascade of second-order sections does not.
TEST(ExtremeFilterLength, Order20ButterworthOnThreeMinutesAt44100)
{
    constexpr int rate_44k = 44100;
    sorvane::Samples x(180 * rate_44k);
    std::uint32_t state = 12345;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;  // a fixed pseudo-random signal
        v = static_cast<float>(static_cast<double>(state) / 4294967296.0 * 1.9 - 0.95);
    }
    const sorvane::SampleBuffer y = sorvane::apply_filter(butterworth(20, 2 * std::numbers::pi * 1000), x, rate_44k, 1.0);
    ASSERT_EQ(y->size(), x.size());
    float peak = 0.0f;
    for (float v : *y) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(peak, 0.95f, 1e-6f);
}

// An unstable H still overflows on a long recording and says why.
TEST(ExtremeFilterLength, UnstableHIsRefusedWithItsMessage)
{
    const Outcome out = apply(AnalogFilter{{1}, {1, -1000}});
    EXPECT_FALSE(out.signal);
    EXPECT_EQ(out.error, "H(s) is unstable: its pole at s = 1000.0 has a positive real part, so its output grows "
                         "without bound and it is not applied. Move every pole into the left half-plane (negative "
                         "real part)");
}

// A denominator that is zero once its leading zeros are dropped is refused
// before anything is computed.
TEST(ExtremeFilterRefusal, AllZeroDenominatorIsRefused)
{
    for (const std::vector<double>& den : {std::vector<double>{0}, {0, 0, 0}, {0, 1e-13}}) {
        const Outcome out = apply(AnalogFilter{{1}, den});
        EXPECT_FALSE(out.signal);
        EXPECT_EQ(out.error, "Denominator cannot be all zeros");
    }
}

// Scaling num and den by the same power of two (2^40 ~ 1e12, 2^-36 ~ 1e-11:
// a denominator wholly under 1e-12 counts as zero) changes
// no rounding anywhere, so the filtered signal and every section of the
// report after the coefficient lines must be identical to the unscaled H.
TEST(ExtremeFilterScaling, ScaledCoefficientsGiveTheSameResultAndReport)
{
    const AnalogFilter base{{1, 0, 1}, {1, 0.1, 1}};
    const Outcome base_out = apply(base);
    ASSERT_TRUE(base_out.signal) << base_out.error;
    const std::string base_report = report_of(base, base_out.signal);
    for (const double factor : {std::ldexp(1.0, 40), std::ldexp(1.0, -36)}) {
        const AnalogFilter big{scaled(base.num, factor), scaled(base.den, factor)};
        const Outcome out = apply(big);
        ASSERT_TRUE(out.signal) << out.error;
        EXPECT_EQ(*out.signal, *base_out.signal) << "factor " << factor;
        const std::string report = report_of(big, out.signal);
        EXPECT_EQ(section(report, "🎯 1.", "🎓 4."), section(base_report, "🎯 1.", "🎓 4."))
            << "factor " << factor;
    }
}

}  // namespace
