#include "dsp/prewarp_check.h"

#include "dsp/bode_data.h"
#include "dsp/analog_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace sorvane {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// s^2 + w0^2 over s^2 + (w0 / q) s + w0^2: a notch at f0 Hz.
AnalogFilter notch(double f0, double q = 10.0)
{
    const double w0 = two_pi * f0;
    return {{1, 0, w0 * w0}, {1, w0 / q, w0 * w0}};
}

// w0 / q s over s^2 + (w0 / q) s + w0^2: a band-pass peaking at f0 Hz.
AnalogFilter band_pass(double f0, double q)
{
    const double w0 = two_pi * f0;
    return {{w0 / q, 0}, {1, w0 / q, w0 * w0}};
}

struct Case {
    const char* name;
    AnalogFilter h;
    int rate;
    double design_hz;
    bool missed;
    MissedFeature::Kind kind;
    double analog_hz;   // of the feature reported first
};

// Where the digital filter keeps the feature of H(s) within 3 dB nothing
// is reported; where the design frequency lies far from it, the feature is
// found, with the place the transform moved it to.
TEST(MissedFeatures, FindsFeaturesTheTransformMoved)
{
    const Case cases[] = {
        {"50 Hz notch, design at 1 Hz", notch(50), 16000, 1.0, false, {}, 0},
        {"50 Hz notch, design at its frequency", notch(50), 16000, 50.0, false, {}, 0},
        {"50 Hz notch, design at 7999 Hz", notch(50), 16000, 7999.0, true, MissedFeature::Kind::notch, 50},
        {"7 kHz notch, design at 1 Hz (warped down)", notch(7000), 16000, 1.0, true, MissedFeature::Kind::notch,
         7000},
        {"7 kHz notch, design at 7 kHz", notch(7000), 16000, 7000.0, false, {}, 0},
        {"sharp band-pass at 6 kHz, design at 1 Hz", band_pass(6000, 30), 16000, 1.0, true,
         MissedFeature::Kind::peak, 6000},
        {"first-order low-pass at 100 Hz, design at 1 Hz", {{628.3}, {1, 628.3}}, 44100, 1.0, false, {}, 0},
        {"band-stop preset at 0.16 Hz", {{1, 0, 1}, {1, 0.1, 1}}, 44100, 1.0, false, {}, 0},
        {"constant gain: no roots", {{2}, {1}}, 8000, 1.0, false, {}, 0},
        {"notch above fs/2 is not a feature of the plot", notch(5000), 8000, 1.0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MissedFeature> missed = missed_features(c.h, c.rate, c.design_hz);
        ASSERT_EQ(!missed.empty(), c.missed);
        if (!c.missed) {
            EXPECT_FALSE(missed_feature_note(c.h, c.rate, c.design_hz));
            continue;
        }
        const MissedFeature& m = missed.front();
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_NEAR(m.analog_hz, c.analog_hz, 1e-6 * c.analog_hz);
        EXPECT_GT(std::abs(m.analog_db - m.digital_db), 3.0);
        // The applied filter has the feature where the transform put it:
        // its response there is that of H(s) at the feature.
        const std::vector<double> at{m.image_hz};
        const Complex there = digital_frequency_response(c.h, {c.rate, c.design_hz}, at)[0];
        EXPECT_NEAR(guarded_db(std::abs(there)), m.analog_db, 0.5);
        EXPECT_LT(m.image_hz, c.rate / 2.0);
    }
}

TEST(MissedFeatures, TheNoteSaysWhereTheNotchWentAndWhatToSet)
{
    const std::optional<std::string> note = missed_feature_note(notch(50), 16000, 7999.0);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rfind("The applied filter misses the notch of H(s) at 50 Hz: the bilinear transform, exact "
                          "only at the design frequency (7999 Hz), moves it to ",
                          0),
              0u)
        << *note;
    EXPECT_NE(note->find("Set the design frequency to 50 Hz."), std::string::npos) << *note;
    const MissedFeature m = missed_features(notch(50), 16000, 7999.0).front();
    // 16000 / pi * atan(2 pi 50 / K), K = 2 pi 7999 / tan(pi 7999 / 16000).
    const double k = two_pi * 7999.0 / std::tan(std::numbers::pi * 7999.0 / 16000.0);
    EXPECT_NEAR(m.image_hz, 16000.0 / std::numbers::pi * std::atan(two_pi * 50.0 / k), 1e-9);
    EXPECT_GT(m.image_hz, 7800.0);
    EXPECT_NE(note->find(" Hz, and at 50 Hz the applied filter has "), std::string::npos) << *note;
}

}  // namespace
}  // namespace sorvane
