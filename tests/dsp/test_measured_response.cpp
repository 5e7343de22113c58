// The measured response: a sweep through the applied digital filter, read
// back as Y(f) / X(f), against the filter's theory.
#include "base/error.h"
#include "dsp/measured_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace sorvane {
namespace {

struct Case {
    const char* name;
    AnalogFilter filter;
    int sample_rate;
    double design_freq_hz;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The angular frequency of 50 Hz, about 314.16 rad/s. With w50 / 5 as the middle coefficient of
// the denominator, the notch built from it has a Q of 5.
constexpr double w50 = 2.0 * 3.141592653589793 * 50.0;

const Case cases[] = {
    {"first_order_low_pass", {{1.0}, {1.0 / (2.0 * 3.141592653589793 * 1000.0), 1.0}}, 44100, 1.0},
    {"notch_50_hz", {{1.0, 0.0, w50 * w50}, {1.0, w50 / 5.0, w50 * w50}}, 44100, 50.0},
    {"band_stop_preset", {{1.0, 0.0, 1.0}, {1.0, 0.1, 1.0}}, 8000, 1.0},
    {"band_pass_preset", {{0.0, 0.1, 0.0}, {1.0, 0.1, 1.0}}, 8000, 1.0},
    {"fourth_order_butterworth_2k",
     {{1.0},
      {1.0, 2.613125929752753 * 12566.370614359172, 3.414213562373095 * 12566.370614359172 * 12566.370614359172,
       2.613125929752753 * std::pow(12566.370614359172, 3), std::pow(12566.370614359172, 4)}},
     48000,
     2000.0},
    {"gain_of_two", {{2.0}, {1.0}}, 22050, 1.0},
};

class MeasuredResponseCase : public ::testing::TestWithParam<Case> {};

TEST_P(MeasuredResponseCase, MeetsTheTheoryWithinHalfADecibelUpTo045Fs)
{
    const Case& c = GetParam();
    const MeasuredResponse m = measure_response(c.filter, DigitalDesign{c.sample_rate, c.design_freq_hz});
    ASSERT_EQ(m.f_hz.size(), 400u);
    EXPECT_NEAR(m.f_hz.back(), c.sample_rate / 2.0, 1e-6);
    for (std::size_t i = 0; i < m.f_hz.size(); ++i) {
        // Leaving the loop with break relies on f_hz rising. At a rate of 8000 Hz the comparison
        // ends at 3600 Hz, although the sweep itself runs on to 4000 Hz.
        if (m.f_hz[i] > 0.45 * c.sample_rate)
            break;
        // Close to a notch the level falls towards minus infinity, where a half-decibel comparison
        // means nothing. There the measurement only has to lie below -60 dB too, and the phase of
        // that point is not compared.
        if (m.theory_db[i] < -60.0) {
            EXPECT_LT(m.measured_db[i], -60.0) << "deep point " << i << " at " << m.f_hz[i] << " Hz";
            continue;
        }
        ASSERT_NEAR(m.measured_db[i], m.theory_db[i], 0.5) << "first bad point " << i << " at " << m.f_hz[i] << " Hz";
        // Phase agrees too, modulo a full turn.
        const double d = std::remainder(m.measured_deg[i] - m.theory_deg[i], 360.0);
        // std::remainder folds the difference into -180 to 180 degrees, so 359.5 measured against
        // -0.2 in theory gives -0.3 and passes.
        ASSERT_NEAR(d, 0.0, 1.0) << "phase at " << m.f_hz[i] << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, MeasuredResponseCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& case_info) { return std::string(case_info.param.name); });

TEST(MeasuredResponseNotch, TheNotchItselfMeasuresBelowMinusSixtyDecibels)
{
    // A grid that starts at 50 Hz, where the notch is pre-warped to lie.
    MeasurementSettings at50;
    at50.grid_from_hz = 50.0;
    // Only the first of the two points is read below.
    at50.points = 2;
    const MeasuredResponse m =
        measure_response({{1.0, 0.0, w50 * w50}, {1.0, w50 / 5.0, w50 * w50}}, DigitalDesign{44100, 50.0}, at50);
    ASSERT_NEAR(m.f_hz.front(), 50.0, 1e-9);
    EXPECT_LT(m.theory_db.front(), -150.0);   // the pre-warped notch lands on 50 Hz exactly
    EXPECT_LT(m.measured_db.front(), -60.0);
}

TEST(MeasuredResponseFailures, UnstableAndImproperFiltersAreRefusedWithTheReason)
{
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand. The denominator
    // s - 1 has its pole at s = +1, and ADD_FAILURE reports a call that returns normally.
    try {
        (void)measure_response({{1.0}, {1.0, -1.0}}, DigitalDesign{44100, 1.0});
        ADD_FAILURE() << "an unstable H was measured";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("not stable"), std::string::npos) << e.what();
    }
    // The numerator has degree 2 over a denominator of degree 1.
    EXPECT_THROW((void)measure_response({{1.0, 0.0, 0.0}, {1.0, 1.0}}, DigitalDesign{44100, 1.0}), Error);
}

}  // namespace
}  // namespace sorvane
