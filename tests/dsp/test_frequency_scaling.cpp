// Frequency scaling of H(s): the substitution's defining property (the
// scaled H at w0 x answers as H at x, or at the transformed frequency) on
// the assignment's presets and first-order prototypes, the -3 dB band edges
// of the band transformations, and the refusals.
#include "dsp/frequency_scaling.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sorvane {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

Complex at(const AnalogFilter& h, double w)
{
    return frequency_response(h, std::vector<double>{w}).front();
}

TEST(FrequencyScaling, PresetsMovedTo50HzAnswerThereAsTheyDidAt1RadPerSecond)
{
    const AnalogFilter band_stop{{1, 0, 1}, {1, 0.1, 1}};
    const AnalogFilter band_pass{{1, 0}, {1, 0.1, 1}};
    const FrequencyScaling to_50{ScalingKind::frequency, 50.0, 0.0};
    const double w0 = two_pi * 50.0;
    for (const AnalogFilter& h : {band_stop, band_pass}) {
        const AnalogFilter scaled = scale_filter(h, to_50);
        EXPECT_EQ(scaled.den.front(), 1.0);
        for (const double x : {0.01, 0.3, 0.99, 2.0, 40.0}) {
            const Complex expected = at(h, x);
            EXPECT_NEAR(std::abs(at(scaled, w0 * x) - expected), 0.0, 1e-9 * std::abs(expected) + 1e-12) << x;
        }
    }
    // The notch lands exactly on 50 Hz: s^2 + w0^2, no middle term.
    const AnalogFilter notch = scale_filter(band_stop, to_50);
    ASSERT_EQ(notch.num.size(), 3u);
    EXPECT_EQ(notch.num[1], 0.0);
    EXPECT_NEAR(notch.num[2], w0 * w0, 1e-9 * w0 * w0);
    EXPECT_NEAR(std::abs(at(scale_filter(band_pass, to_50), w0)), 10.0, 1e-9);
}

// 1/(s + 1), -3 dB at 1 rad/s, moved to a band of 200 Hz around 1 kHz:
// the band-pass passes the centre whole and is -3 dB at both edges; the
// band-stop blocks the centre and is -3 dB at the same edges.
TEST(FrequencyScaling, BandTransformsPutTheEdgesAtGeometricMeanAndWidth)
{
    const AnalogFilter prototype{{1}, {1, 1}};
    const double fc = 1000.0;
    const double bw = 200.0;
    const double f1 = (-bw + std::sqrt(bw * bw + 4 * fc * fc)) / 2.0;
    const double f2 = f1 + bw;
    const AnalogFilter bp = scale_filter(prototype, {ScalingKind::lowpass_to_bandpass, fc, bw});
    const AnalogFilter bs = scale_filter(prototype, {ScalingKind::lowpass_to_bandstop, fc, bw});
    EXPECT_EQ(bp.den.size(), 3u);
    EXPECT_NEAR(std::abs(at(bp, two_pi * fc)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(at(bs, two_pi * fc)), 0.0, 1e-9);
    for (const double f : {f1, f2}) {
        EXPECT_NEAR(std::abs(at(bp, two_pi * f)), std::sqrt(0.5), 1e-12) << f;
        EXPECT_NEAR(std::abs(at(bs, two_pi * f)), std::sqrt(0.5), 1e-12) << f;
    }
    EXPECT_EQ(describe_scaling({ScalingKind::frequency, 50.0, 0.0}),
              "s is replaced by s/ω0 with ω0 = 2π·50 Hz = 314.159 rad/s: every frequency of H is multiplied by ω0, "
              "so what H did at 1 rad/s it now does at 50 Hz.");
    EXPECT_NE(describe_scaling({ScalingKind::lowpass_to_bandpass, fc, bw}).find(" 904.99 Hz and 1104.99 Hz "),
              std::string::npos);
}

TEST(FrequencyScaling, RefusesWhatHasNoScaledForm)
{
    struct Case {
        const char* name;
        AnalogFilter h;
        FrequencyScaling scaling;
        const char* message;
    };
    const AnalogFilter low{{1}, {1, 1}};
    const Case cases[] = {
        {"negative frequency", low, {ScalingKind::frequency, -5.0, 0.0},
         "The frequency must be a positive number of Hz, not -5."},
        {"no bandwidth", low, {ScalingKind::lowpass_to_bandstop, 50.0, 0.0},
         "The bandwidth must be a positive number of Hz, not 0."},
        {"improper H", {{1, 0, 0}, {1, 1}}, {ScalingKind::lowpass_to_bandpass, 50.0, 10.0},
         "H(s) has more zeros than poles: a band transformation has no place for them."},
        {"degree above 20", {{1}, std::vector<double>(12, 1.0)}, {ScalingKind::lowpass_to_bandpass, 50.0, 10.0},
         "A band transformation doubles the degree: H(s) of degree 11 would have degree 22, above 20."},
    };
    for (const Case& c : cases) {
        try {
            (void)scale_filter(c.h, c.scaling);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace sorvane
