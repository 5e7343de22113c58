/*
 * Measures criteria with measure_checklist and compares the results with ranges that follow from
 * each filter's formula. A table row gives a filter, a design frequency and one criterion as JSON;
 * the test adds noise to a synthetic recording, filters it when the filter can be applied, and
 * passes design and sound to the checklist. Further tests cover the total over two criteria, sound
 * results that are pending and then carried over, and the level and SNR measurements on signals
 * whose answer is known. The random generators have fixed seeds, so that a failure can be
 * repeated.
 */
#include "assignment/checklist.h"

#include "dsp/filter_application.h"
#include "media/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>

namespace sorvane {
namespace {

constexpr int rate = 8000;
constexpr double pi = std::numbers::pi;

// Two seconds of a 300 Hz tone with 50 Hz hum: the "clean" recording.
Samples hum_recording()
{
    // 16000 samples hold 600 whole periods of the tone and 100 of the hum. The two amplitudes add
    // up to at most 0.8, so the signal stays within full scale.
    Samples s(2 * rate);
    for (std::size_t n = 0; n < s.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        s[n] = static_cast<float>(0.5 * std::sin(2 * pi * 300 * t) + 0.3 * std::sin(2 * pi * 50 * t));
    }
    return s;
}

ResolvedCriterion criterion(const std::string& json)
{
    // The criterion is wrapped in a minimal assignment, so it passes through the same parser as a
    // real one. `json` should hold a single object, because only the first resolved criterion is
    // returned.
    const std::string text = R"({"version": 1, "id": "t", "title": "", "text": "", "recording": "r.wav", "criteria": [)" +
                             json + "]}";
    return resolve_criteria(parse_assignment(text, "/a/t.json"), "s1").front();
}

const double w50 = 2 * pi * 50;
const double wc = 2 * pi * 100;
// Coefficients run from the highest power of s down. Numerator and denominator share their outer
// terms, so the gain is 1 far from 50 Hz and 0 at 50 Hz; the middle term makes the notch 10 Hz
// wide.
const AnalogFilter notch50{{1, 0, w50 * w50}, {1, 2 * pi * 10, w50 * w50}};
// Second-order Butterworth with the gain 1 / sqrt(1 + (f / 100)^4). The expected values of the
// analog rows in the table come from this formula.
const AnalogFilter butter100{{wc * wc}, {1, std::sqrt(2.0) * wc, wc * wc}};
const AnalogFilter low1000{{2 * pi * 1000}, {1, 2 * pi * 1000}};
// In s^2 + s + 1 the natural frequency is 1 rad/s and 2 zeta = 1, which gives zeta = 0.5.
const AnalogFilter zeta_half{{1}, {1, 1, 1}};
const AnalogFilter first_order{{1}, {1, 1}};
// The denominator s - 1 has its root at s = +1, in the right half-plane, so the response grows
// like e^t.
const AnalogFilter unstable{{1}, {1, -1}};

// One row of the table, filled in by position. The last two fields have defaults, so a row that
// sets noise_db must also write a margin, with NAN for "not checked".
struct CriterionCase {
    const char* name;
    AnalogFilter filter;
    // Used both to filter the sound and to measure H, so the two describe the same digital filter.
    double design_freq_hz;
    std::string criterion;
    bool passes;
    double value_lo;   // NaN: no value (not measured)
    double value_hi;
    double margin = NAN;   // checked when given
    double noise_db = -30.0;   // level of the noise added to the recording
};

class CriterionCases : public ::testing::TestWithParam<CriterionCase> {};

TEST_P(CriterionCases, MeasureValueMarginAndPoints)
{
    const CriterionCase& c = GetParam();
    const Samples clean = hum_recording();
    std::mt19937_64 rng(7);
    const Samples working = add_noise(clean, {NoiseMode::amplitude, c.noise_db}, rng).samples;
    // An H the application refuses (unstable) has no sound, as in grading.
    std::optional<ScaledOutput> filtered;
    if (!refusal_of(c.filter))
        filtered = apply_filter_scaled(c.filter, working, rate, c.design_freq_hz);
    // SoundUnderTest holds pointers into `clean`, `working` and `filtered`, so these locals have
    // to live until the checklist is measured.
    const std::optional<SoundUnderTest> sound =
        filtered ? std::optional(SoundUnderTest{&clean, &working, filtered->samples.get(), filtered->output_scale})
                 : std::nullopt;
    const ResolvedCriterion r = criterion(c.criterion);

    const Checklist checklist =
        measure_checklist({r}, {c.filter, c.design_freq_hz, rate}, sound ? &*sound : nullptr);
    ASSERT_EQ(checklist.results.size(), 1u);
    const CriterionResult& result = checklist.results[0];
    EXPECT_EQ(result.passed, c.passes) << result.note;
    // Holds for the unstable rows too, although they pass no sound: their criteria are measured on
    // H alone.
    EXPECT_FALSE(result.pending);
    // NaN compares unequal to everything, itself included, so the "no value" rows are recognised
    // with isnan. Such a result must still explain itself in its note.
    if (std::isnan(c.value_lo)) {
        EXPECT_FALSE(result.value);
        EXPECT_FALSE(result.note.empty());
    } else {
        ASSERT_TRUE(result.value) << result.note;
        EXPECT_GE(*result.value, c.value_lo);
        EXPECT_LE(*result.value, c.value_hi);
    }
    if (!std::isnan(c.margin)) {
        ASSERT_TRUE(result.margin);
        EXPECT_NEAR(*result.margin, c.margin, 1e-3);
    }
    // Points are all or nothing: a value just outside its limit earns 0, not a share.
    EXPECT_EQ(result.points, c.passes ? r.points : 0.0);
    EXPECT_EQ(checklist.total_points, result.points);
    EXPECT_EQ(checklist.possible_points, r.points);
}

// The Butterworth rows follow from its formula. At 300 Hz the gain is -10 log10(82) = -19.138 dB:
// 0.862 dB inside the limit of -20 and 1.138 dB inside -18, so the margin is 0.862; with -20 as
// the maximum it is -0.862. The ripple up to 50 Hz is 10 log10(1.0625) = 0.263 dB, just over 0.25.
// In beyond_nyquist, 5000 Hz lies above half the 8000 Hz rate, so no value is expected. The names
// become test names and must be unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CriterionCases,
    ::testing::Values(
        CriterionCase{"notch_gain", notch50, 50,
                      R"({"id": "c", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3})", true, -400, -100},
        // The notch designed with the design frequency at 3999 Hz lands far
        // from 50 Hz: the hum passes untouched, on the filter and the sound.
        CriterionCase{"notch_missed_gain", notch50, 3999,
                      R"({"id": "c", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3})", false, -0.1, 0.1},
        CriterionCase{"notch_missed_hum", notch50, 3999,
                      R"({"id": "c", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 3})", false, -0.5, 0.5},
        CriterionCase{"notch_hum", notch50, 50,
                      R"({"id": "c", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 3})", true, 40, 200},
        // Negative limits: the margin is the distance to the nearer one.
        CriterionCase{"negative_limits", butter100, 100,
                      R"({"id": "c", "kind": "gain_at", "frequency_hz": 300, "min_db": -20, "max_db": -18, "measure": "analog", "points": 1})",
                      true, -19.14, -19.13, 20 * std::log10(1 / std::sqrt(82.0)) + 20},
        CriterionCase{"negative_limit_missed", butter100, 100,
                      R"({"id": "c", "kind": "gain_at", "frequency_hz": 300, "max_db": -20, "measure": "analog", "points": 1})",
                      false, -19.14, -19.13, -20 - 20 * std::log10(1 / std::sqrt(82.0))},
        // A value exactly at its limit passes with margin 0.
        CriterionCase{"exact_limit", butter100, 100, R"({"id": "c", "kind": "order", "max": 2, "points": 1})", true, 2, 2, 0.0},
        CriterionCase{"order_over", butter100, 100, R"({"id": "c", "kind": "order", "max": 1, "points": 1})", false, 2, 2, -1.0},
        // A criterion worth 0 points adds 0 when it passes.
        CriterionCase{"zero_points", butter100, 100, R"({"id": "c", "kind": "stable", "points": 0})", true, 1, 1},
        CriterionCase{"unstable_digital", unstable, 1, R"({"id": "c", "kind": "stable", "points": 1})", false, 0, 0},
        CriterionCase{"unstable_analog", unstable, 1, R"({"id": "c", "kind": "stable", "measure": "analog", "points": 1})", false, 0, 0},
        // zeta = 0.5: overshoot exp(-pi zeta / sqrt(1 - zeta^2)) = 16.303 %.
        CriterionCase{"overshoot", zeta_half, 1, R"({"id": "c", "kind": "overshoot", "max_percent": 10, "points": 2})",
                      false, 16.29, 16.31},
        CriterionCase{"overshoot_unstable", unstable, 1, R"({"id": "c", "kind": "overshoot", "max_percent": 10, "points": 2})",
                      false, NAN, NAN},
        // 1/(s+1) enters the 2 % band at ln 50 = 3.912 s.
        CriterionCase{"settling", first_order, 1, R"({"id": "c", "kind": "settling_time", "max_s": 4, "points": 1})", true,
                      3.911, 3.913, 4 - std::log(50.0)},
        // Second-order Butterworth: 40.0 dB down at ten times its corner.
        CriterionCase{"stopband", butter100, 100,
                      R"({"id": "c", "kind": "stopband_attenuation", "band_hz": [1000, 3000], "min_db": 39, "measure": "analog", "points": 1})",
                      true, 39.99, 40.01},
        CriterionCase{"ripple", butter100, 100,
                      R"({"id": "c", "kind": "passband_ripple", "band_hz": [0, 50], "max_db": 0.25, "measure": "analog", "points": 1})",
                      false, 0.262, 0.264},
        // The SNR is taken against the clean recording, so the filter's own
        // change of the tone counts against it: on a noisy recording a gentle
        // low-pass wins, on an almost clean one it loses.
        CriterionCase{"snr_noisy", low1000, 1000, R"({"id": "c", "kind": "snr_improvement", "min_db": 1, "points": 1})",
                      true, 1, 6, NAN, 0.0},
        CriterionCase{"snr_clean", low1000, 1000, R"({"id": "c", "kind": "snr_improvement", "min_db": 1, "points": 1})",
                      false, -40, -1, NAN, -40.0},
        CriterionCase{"beyond_nyquist", butter100, 100,
                      R"({"id": "c", "kind": "gain_at", "frequency_hz": 5000, "max_db": -20, "points": 1})", false, NAN, NAN}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Checklist, ScoreIsZeroWhenEverythingFailsAndSoundWaitsForTheApplication)
{
    // One criterion is measured on H and the other on the sound, with different points, so a total
    // shows which of them was counted.
    const std::vector<ResolvedCriterion> criteria{
        criterion(R"({"id": "a", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3})"),
        criterion(R"({"id": "b", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 2})")};
    const DesignUnderTest missed{notch50, 3999, rate};
    const Samples clean = hum_recording();
    const ScaledOutput out = apply_filter_scaled(notch50, clean, rate, 3999);
    // No noise is added here, so the clean recording also serves as the working one.
    const SoundUnderTest sound{&clean, &clean, out.samples.get(), out.output_scale};
    const Checklist failing = measure_checklist(criteria, missed, &sound);
    EXPECT_EQ(failing.total_points, 0.0);
    EXPECT_EQ(failing.possible_points, 5.0);
    EXPECT_NE(checklist_text(failing).find("Total: 0 / 5 points"), std::string::npos) << checklist_text(failing);

    // While a root is dragged: H at once, the sound pending, then carried
    // over from the last application.
    const Checklist good = measure_checklist(criteria, {notch50, 50, rate}, &sound);
    // Without a sound the gain is still measured and earns its 3 points, while the hum criterion
    // is pending and adds nothing.
    Checklist dragging = measure_checklist(criteria, {notch50, 50, rate}, nullptr);
    EXPECT_TRUE(dragging.results[0].passed);
    EXPECT_TRUE(dragging.results[1].pending);
    EXPECT_EQ(dragging.total_points, 3.0);
    // Only the pending hum result is taken from `failing`. The gain keeps its own pass, although
    // it failed there, so the total stays 3 + 0.
    carry_sound_results(dragging, failing);
    EXPECT_FALSE(dragging.results[1].pending);
    EXPECT_FALSE(dragging.results[1].passed);
    EXPECT_EQ(dragging.total_points, 3.0);
    // `good` was measured with the sound of the missed notch, so only its result on H is checked.
    EXPECT_TRUE(good.results[0].passed);
}

TEST(Checklist, ToneLevelReadsAFullScaleSineAsZeroDecibels)
{
    // Over three seconds 1234.5 Hz makes 3703.5 periods, so the reading may not depend on a whole
    // number of them. The phase of 0.3 likewise rules out a reading that needs the sine to start
    // at zero.
    for (const double f : {50.0, 60.0, 1234.5}) {
        Samples s(rate * 3);
        for (std::size_t n = 0; n < s.size(); ++n)
            s[n] = static_cast<float>(std::sin(2 * pi * f * static_cast<double>(n) / rate + 0.3));
        EXPECT_NEAR(tone_level_db(s, rate, f), 0.0, 0.01) << f;
        // 40 Hz beside the tone there is no signal, so what is read there is leakage from the tone
        // itself.
        EXPECT_LT(tone_level_db(s, rate, f + 40), -60.0) << f;
    }
}

TEST(Checklist, SnrIgnoresTheScaleOfTheSignal)
{
    const Samples clean = hum_recording();
    std::mt19937_64 rng(3);
    const Samples noisy = add_noise(clean, {NoiseMode::snr, 20.0}, rng).samples;
    // A factor of 0.25 is a power of two and changes only the exponent of a float, so scaling adds
    // no rounding of its own and the tolerance below can be tight.
    Samples louder = noisy;
    for (float& v : louder)
        v *= 0.25f;
    EXPECT_NEAR(scale_free_snr_db(noisy, clean), 20.0, 0.2);
    EXPECT_NEAR(scale_free_snr_db(louder, clean), scale_free_snr_db(noisy, clean), 1e-6);
}

}  // namespace
}  // namespace sorvane
