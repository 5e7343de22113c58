#include "base/error.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_application.h"
#include "dsp/presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace sorvane {
namespace {

constexpr int rate = 8000;

// One second of two tones, peak-normalised to 0.95 as a loaded recording is.
Samples working_signal()
{
    Samples x(rate);
    float peak = 0.0f;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        x[n] = static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 440 * t) +
                                  0.3 * std::sin(2 * std::numbers::pi * 1250 * t + 0.4));
        peak = std::max(peak, std::fabs(x[n]));
    }
    for (float& v : x)
        v = v / peak * 0.95f;
    return x;
}

std::string failure_of(const AnalogFilter& h, const Samples& x, int sample_rate = rate)
{
    try {
        (void)apply_filter(h, x, sample_rate, 1.0);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

float peak_of(const Samples& y)
{
    float peak = 0.0f;
    for (float v : y)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST(ApplyFilter, GainPathsAndFallbacks)
{
    // H = 0 is refused (see Failures).
    enum class Expect { same, inverted };
    struct Case {
        const char* name;
        AnalogFilter h;
        Expect expect;
    };
    const Case cases[] = {
        {"all-pass [1]/[1]", {{1}, {1}}, Expect::same},
        {"pure gain [2]/[4]", {{2}, {4}}, Expect::same},
        {"pure gain [-1]/[1]", {{-1}, {1}}, Expect::inverted},
        {"identical arrays through the filter", {{1, 3}, {1, 3}}, Expect::same},
        // A pole at 2/T: the transform fails and the fallback takes over.
        {"pole at 2/T, identical arrays", {{1, -16000}, {1, -16000}}, Expect::same},
    };
    const Samples x = working_signal();
    for (const auto& c : cases) {
        SampleBuffer y;
        ASSERT_NO_THROW(y = apply_filter(c.h, x, rate, 1.0)) << c.name;
        ASSERT_EQ(y->size(), x.size()) << c.name;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const float expected = c.expect == Expect::same ? x[n] : -x[n];
            if (std::fabs((*y)[n] - expected) > 1e-6f) {
                ADD_FAILURE() << c.name << ": first bad index " << n << ", got " << (*y)[n] << ", expected "
                              << expected;
                break;
            }
        }
    }
}

TEST(ApplyFilter, Failures)
{
    struct Case {
        const char* name;
        AnalogFilter h;
        const char* message_part;
    };
    const Case cases[] = {
        {"den [0]", {{1}, {0}}, "Denominator cannot be all zeros"},
        {"den [0, 0]", {{1}, {0, 0}}, "Denominator cannot be all zeros"},
        {"den within 1e-12 of zero", {{1}, {1e-13, -1e-13}}, "Denominator cannot be all zeros"},
        // Same H(s) = 2 as num [1, -16000], but not the same arrays: no fallback.
        {"pole at 2/T, other num", {{2, -32000}, {1, -16000}}, "pole at s"},
        {"improper", {{1, 0, 0}, {1, 1}}, "improper"},
        // Refused whatever the growth: one that overflows within a second (a
        // pole at +1000 rad/s), one that would not within the recording, and
        // an unstable pair.
        {"strongly unstable", {{1}, {1, -1000}}, "H(s) is unstable: its pole at s = 1000.0 has a positive real part"},
        {"mildly unstable", {{1}, {1, -1}}, "H(s) is unstable: its pole at s = 1.0 has a positive real part"},
        {"unstable pair", {{1}, {1, -2, 5}}, "its pole at s = 1.0 + 2.0j"},
        // H = 0 is silence, reported rather than applied.
        {"num [0]", {{0}, {1}}, "The numerator is all zeros"},
        {"num [0, 0] through the transform", {{0, 0}, {1, 1}}, "The numerator is all zeros"},
        {"num [0], pole at 2/T", {{0}, {1, -16000}}, "The numerator is all zeros"},
        {"pure gain beyond the float range", {{1e300}, {1}}, "overflowed"},
    };
    const Samples x = working_signal();
    for (const auto& c : cases) {
        const std::string message = failure_of(c.h, x);
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_NE(failure_of({{1}, {1, 1}}, Samples{}).find("no samples"), std::string::npos);
}

// Filtering over old memory gives what filtering into fresh memory gives,
// whatever the memory held and however long it was, on every path (the
// cascade, the pure gain and the fallback), and the scale says the same.
TEST(ApplyFilter, WritingOverOldMemoryGivesTheSameResult)
{
    const AnalogFilter filters[] = {{{1, 0, 1}, {1, 0.1, 1}},        // cascade
                                    {{-3}, {2}},                     // pure gain
                                    {{1, -16000}, {1, -16000}}};     // fallback: copy
    const Samples x = working_signal();
    const std::size_t sizes[] = {0, 10, x.size(), 3 * x.size()};
    for (const AnalogFilter& h : filters) {
        const ScaledOutput fresh = apply_filter_scaled(h, x, rate, 1.0);
        for (std::size_t size : sizes) {
            Samples old(size, std::numeric_limits<float>::quiet_NaN());
            const ScaledOutput reused = apply_filter_scaled(h, x, rate, 1.0, std::move(old));
            ASSERT_EQ(*reused.samples, *fresh.samples) << "num[0] " << h.num[0] << ", old size " << size;
            EXPECT_EQ(reused.output_scale, fresh.output_scale) << "num[0] " << h.num[0];
        }
    }
}

TEST(ApplyFilter, FirstOrderLowpassStepFollowsTheClosedForm)
{
    // A constant input through 1/(s + 1) rises as 1 - exp(-t); after the peak
    // scaling the last sample (t = 1 s) is 0.95.
    const Samples x(rate, 0.5f);
    const SampleBuffer y = apply_filter({{1}, {1, 1}}, x, rate, 1.0);
    const double end = 1.0 - std::exp(-1.0);
    for (std::size_t n : {std::size_t{800}, std::size_t{4000}, std::size_t{rate - 1}}) {
        const double t = static_cast<double>(n) / rate;
        EXPECT_NEAR((*y)[n], 0.95 * (1.0 - std::exp(-t)) / end, 2e-4) << "t = " << t;
    }
    EXPECT_FLOAT_EQ(peak_of(*y), 0.95f);
}

TEST(ParseDesignFrequency, AcceptsOnlyTheOpenRangeBelowHalfTheRate)
{
    EXPECT_EQ(parse_design_frequency("1.0", 8000), 1.0);
    EXPECT_EQ(parse_design_frequency(" 1000\n", 8000), 1000.0);
    EXPECT_EQ(parse_design_frequency("3999.5", 8000), 3999.5);
    for (const char* bad : {"", "abc", "0", "-5", "4000", "4000.0", "1e9", "nan", "inf", "1 000"}) {
        try {
            (void)parse_design_frequency(bad, 8000);
            ADD_FAILURE() << "'" << bad << "' accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("greater than 0 and less than 4000 Hz"), std::string::npos)
                << e.what();
        }
    }
    try {
        (void)parse_design_frequency("6000", 11025);
        ADD_FAILURE() << "6000 Hz accepted at 11025 Hz";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("less than 5512.5 Hz"), std::string::npos) << e.what();
    }
}

TEST(Presets, ParseAndBehaveAsTheirNamesSay)
{
    ASSERT_NE(find_preset("allpass"), nullptr);
    ASSERT_NE(find_preset("bandstop"), nullptr);
    ASSERT_NE(find_preset("bandpass"), nullptr);
    EXPECT_EQ(find_preset("lowpass"), nullptr);

    const Samples x = working_signal();
    auto apply = [&x](std::string_view key) {
        const Preset& p = *find_preset(key);
        return apply_filter({parse_coefficients(p.numerator), parse_coefficients(p.denominator)}, x, rate, 1.0);
    };
    // The band-stop notch at 0.159 Hz leaves the audible tones untouched.
    const SampleBuffer stopped = apply("bandstop");
    const SampleBuffer passed = apply("bandpass");
    const SampleBuffer all = apply("allpass");
    double stop_error = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        stop_error = std::max(stop_error, static_cast<double>(std::fabs((*stopped)[n] - x[n])));
        EXPECT_NEAR((*all)[n], x[n], 1e-6);
    }
    EXPECT_LT(stop_error, 1e-3);
    // The band-pass falls as 1/w above 1 rad/s: the 1250 Hz tone loses
    // against the 440 Hz one, so the output is not the input rescaled.
    double pass_error = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        pass_error = std::max(pass_error, static_cast<double>(std::fabs((*passed)[n] - x[n])));
    EXPECT_GT(pass_error, 0.1);
    EXPECT_FLOAT_EQ(peak_of(*passed), 0.95f);
}

// The status line after a preset says where it acts and why it is not
// heard there: the band-stop and band-pass of the course act at 1 rad/s.
TEST(Presets, NotesSayWhereTheyActAndHowTheySound)
{
    EXPECT_EQ(preset_note(*find_preset("allpass")), "");
    EXPECT_EQ(preset_note(*find_preset("bandstop")),
              "Task 1b band-stop: its notch lies at 1 rad/s (0.1592 Hz), far below the audible band, so at audio "
              "frequencies it sounds like no filter at all until its frequency is scaled up.");
    EXPECT_EQ(preset_note(*find_preset("bandpass")),
              "Task 1c band-pass: its peak lies at 1 rad/s (0.1592 Hz), far below the audible band, so at audio "
              "frequencies it only tilts the sound (\u221220 dB per decade, the lows louder) until its frequency is "
              "scaled up.");
}

}  // namespace
}  // namespace sorvane
