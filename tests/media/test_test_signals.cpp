// Test signals: their waveforms, the slopes of the coloured noises, the
// band limit of square and sawtooth, repeatable noise, and the checks of
// their settings.
#include "base/error.h"
#include "dsp/spectrogram.h"
#include "media/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// Sets only these four fields; the rest keep the defaults of TestSignalRequest. Several tests rely
// on the default amplitude being 0.5, so changing that default breaks their expected values.
TestSignalRequest spec_of(TestSignalKind kind, std::vector<double> f = {440.0}, double duration_s = 1.0,
                       int rate = 44100)
{
    TestSignalRequest request;
    request.kind = kind;
    request.frequencies_hz = std::move(f);
    request.duration_s = duration_s;
    request.sample_rate = rate;
    return request;
}

// Largest absolute sample, or 0 for an empty signal. A NaN sample would go unnoticed, because
// std::max(p, NaN) returns p.
double peak(const Samples& x)
{
    double p = 0.0;
    for (const float v : x)
        p = std::max(p, std::abs(static_cast<double>(v)));
    return p;
}

TEST(TestSignalWaveforms, SineImpulseStepAndTonesHaveTheirAmplitudeAndLength)
{
    const Samples sine = generate_test_signal(spec_of(TestSignalKind::sine, {1000.0}, 0.5, 8000));
    ASSERT_EQ(sine.size(), 4000u);
    EXPECT_FLOAT_EQ(sine[0], 0.0f);
    EXPECT_NEAR(sine[2], 0.5f, 1e-6);   // a quarter period of 8 samples
    EXPECT_NEAR(sine[6], -0.5f, 1e-6);

    const Samples impulse = generate_test_signal(spec_of(TestSignalKind::impulse, {}, 0.01, 8000));
    EXPECT_FLOAT_EQ(impulse[0], 0.5f);
    // 0.01 s at 8000 Hz is 80 samples: one carries the impulse and the other 79 must be exactly
    // zero.
    EXPECT_EQ(std::count(impulse.begin(), impulse.end(), 0.0f), 79);

    const Samples step = generate_test_signal(spec_of(TestSignalKind::step, {}, 0.01, 8000));
    EXPECT_EQ(std::count(step.begin(), step.end(), 0.5f), 80);

    // Two tones at 1 kHz and 3 kHz: each of amplitude A / 2, so the sum stays within A.
    TestSignalRequest tones = spec_of(TestSignalKind::tones, {1000.0, 3000.0}, 0.1, 48000);
    // An amplitude that differs from the default shows that the setting is used; shared by two
    // tones it gives the 0.4 in the formula below.
    tones.amplitude = 0.8;
    const Samples sum = generate_test_signal(tones);
    EXPECT_LE(peak(sum), 0.8 + 1e-6);
    const double n = 1234.0;
    EXPECT_NEAR(sum[1234], 0.4 * (std::sin(2 * std::numbers::pi * 1000 * n / 48000) +
                                  std::sin(2 * std::numbers::pi * 3000 * n / 48000)),
                1e-6);
}

// Instantaneous frequency from the spacing of neighbouring upward zero
// crossings, each placed between its samples by linear interpolation.
double frequency_near(const Samples& x, std::size_t at, int fs)
{
    // No crossing found yet; real crossings are never negative, since n starts at 0 or later.
    double first = -1.0;
    for (std::size_t n = at; n + 1 < x.size(); ++n) {
        // With x[n] at or below zero and x[n + 1] above it, the divisor below cannot be zero.
        // Values -0.1 and 0.3 place the crossing at n + 0.25.
        if (x[n] <= 0.0f && x[n + 1] > 0.0f) {
            const double crossing = static_cast<double>(n) + x[n] / (x[n] - x[n + 1]);
            if (first < 0.0)
                first = crossing;
            else
                return fs / (crossing - first);
        }
    }
    // Fewer than two crossings after the start point; 0 then fails the caller's comparison.
    return 0.0;
}

TEST(TestSignalWaveforms, SweepsRunFromTheirStartToTheirEnd)
{
    const int fs = 48000;
    TestSignalRequest linear = spec_of(TestSignalKind::sweep, {100.0}, 4.0, fs);
    linear.to_hz = 900.0;
    const Samples l = generate_test_signal(linear);
    // Linear: halfway in time is halfway in Hz (500 Hz); log: the geometric mean (300 Hz).
    EXPECT_NEAR(frequency_near(l, 2 * fs, fs), 500.0, 1.0);
    // The sweep climbs (900 - 100) / 4 = 200 Hz per second, and frequency_near averages over a
    // whole period. Starting from phase zero, the first period ends after about 9.902 ms and reads
    // 100.99 Hz, only just inside the tolerance of 1 Hz.
    EXPECT_NEAR(frequency_near(l, 0, fs), 100.0, 1.0);
    TestSignalRequest log = linear;
    log.log_sweep = true;
    const Samples g = generate_test_signal(log);
    EXPECT_NEAR(frequency_near(g, 2 * fs, fs), 300.0, 1.0);
    // Starting 200 samples before the end leaves room for two crossings, as a period at 900 Hz is
    // about 53 samples. The sweep is still some 2 Hz short of its end there, hence the wider
    // tolerance.
    EXPECT_NEAR(frequency_near(g, 4 * fs - 200, fs), 900.0, 5.0);
}

// The mean power density of every bin, over all columns of a spectrogram.
std::vector<double> mean_density(const Samples& x, int fs, std::size_t size, WindowShape window = {})
{
    SpectrogramSettings settings;
    settings.size = size;
    settings.overlap_percent = 50.0;
    settings.window = window;
    const Spectrogram s = compute_spectrogram(x, fs, settings);
    std::vector<double> power(s.bins, 0.0);
    // The spectrogram holds decibels, so each value is turned back into power before averaging.
    // Columns at -10 and -30 dB average to 0.0505, about -13 dB, whereas the mean of the decibels
    // would be -20.
    for (std::size_t c = 0; c < s.columns(); ++c)
        for (std::size_t k = 0; k < s.bins; ++k)
            power[k] += std::pow(10.0, s.at(c, k) / 10.0) / static_cast<double>(s.columns());
    return power;
}

struct SlopeCase {
    TestSignalKind kind;
    double db_per_octave;
};

class NoiseSlope : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(NoiseSlope, FallsByItsDecibelsPerOctave)
{
    const int fs = 44100;
    TestSignalRequest request = spec_of(GetParam().kind, {}, 30.0, fs);
    // A fixed seed keeps the measured slope the same from run to run, so the tolerance below
    // cannot pass one time and fail the next.
    request.seed = 7;
    const Samples x = generate_test_signal(request);
    const std::size_t size = 8192;
    const std::vector<double> power = mean_density(x, fs, size);
    const double bin_hz = static_cast<double>(fs) / static_cast<double>(size);
    // Power per octave band from 50 Hz to 12.8 kHz, then the least-squares line.
    std::vector<double> octaves;
    std::vector<double> levels;
    for (double lo = 50.0; lo * 2.0 <= 12800.0 + 1.0; lo *= 2.0) {
        double sum = 0.0;
        std::size_t count = 0;
        // Bins are 44100 / 8192 = 5.38 Hz apart, so even the lowest band, 50 to 100 Hz, holds nine
        // of them (k = 10 to 18) and count is never zero.
        for (std::size_t k = 0; k < power.size(); ++k) {
            const double f = static_cast<double>(k) * bin_hz;
            if (f >= lo && f < 2.0 * lo) {
                sum += power[k];
                ++count;
            }
        }
        octaves.push_back(std::log2(lo));
        // Dividing by count gives the mean density rather than the total power of the band. The
        // bands double in width, so the total for white noise would rise by 3 dB per octave, while
        // its mean stays level and matches the expected slope of 0.
        levels.push_back(10.0 * std::log10(sum / static_cast<double>(count)));
    }
    const double n = static_cast<double>(octaves.size());
    const double mx = std::accumulate(octaves.begin(), octaves.end(), 0.0) / n;
    const double my = std::accumulate(levels.begin(), levels.end(), 0.0) / n;
    double sxy = 0.0;
    double sxx = 0.0;
    // The slope of the fitted line is sxy / sxx. As x is log2 of the frequency, one unit of x is
    // one octave and the slope comes out directly in dB per octave.
    for (std::size_t i = 0; i < octaves.size(); ++i) {
        sxy += (octaves[i] - mx) * (levels[i] - my);
        sxx += (octaves[i] - mx) * (octaves[i] - mx);
    }
    EXPECT_NEAR(sxy / sxx, GetParam().db_per_octave, 0.3) << test_signal_name(GetParam().kind);
    // The highest sample of the noise, not its RMS level, has to match the default amplitude.
    EXPECT_NEAR(peak(x), 0.5, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Noises, NoiseSlope,
                         ::testing::Values(SlopeCase{TestSignalKind::white, 0.0}, SlopeCase{TestSignalKind::pink, -3.0},
                                           SlopeCase{TestSignalKind::brown, -6.0}),
                         [](const ::testing::TestParamInfo<SlopeCase>& case_info) {
                             // GoogleTest needs a unique name for each case; the kind alone is
                             // enough here because each occurs once.
                             return std::string(test_signal_name(case_info.param.kind));
                         });

struct BandLimitCase {
    TestSignalKind kind;
    double f_hz;
};

class BandLimited : public ::testing::TestWithParam<BandLimitCase> {};

TEST_P(BandLimited, NothingFoldsBackAboveMinus80Decibels)
{
    // A frequency off every bin, whose naive wave would fold harmonics
    // back between the true ones. A Kaiser window of beta 20 keeps its
    // side lobes far below -80 dB, so every bin more than 8 bins from a
    // harmonic shows only what folded back.
    const int fs = 44100;
    const double f = GetParam().f_hz;
    const Samples x = generate_test_signal(spec_of(GetParam().kind, {f}, 3.0, fs));
    const std::size_t size = 16384;
    const std::vector<double> power = mean_density(x, fs, size, WindowShape{WindowKind::kaiser, 20.0});
    const double bin_hz = static_cast<double>(fs) / static_cast<double>(size);
    // The fundamental is the strongest harmonic of both waves, so the largest bin serves as the 0
    // dB reference.
    const double fundamental = *std::max_element(power.begin(), power.end());
    std::size_t checked = 0;
    for (std::size_t k = 1; k < power.size(); ++k) {
        const double fk = static_cast<double>(k) * bin_hz;
        // Nearest multiple of f, zero included, so bins close to DC are skipped too. As an example
        // of folding, the 5th harmonic of 5003 Hz, 25015 Hz, would land at 44100 - 25015 = 19085
        // Hz. The nearest multiple there is 20012 Hz, 927 Hz away, so that bin is checked.
        const double harmonic = std::round(fk / f);
        if (std::abs(fk - harmonic * f) <= 8.0 * bin_hz)
            continue;
        ++checked;
        // A bin of zero power gives minus infinity and passes. ASSERT stops at the first failing
        // bin, so a bad wave does not report thousands of them.
        ASSERT_LT(10.0 * std::log10(power[k] / fundamental), -80.0)
            << test_signal_name(GetParam().kind) << ": first bin above -80 dB at " << fk << " Hz";
    }
    // Guards against a test that passes because nearly every bin was skipped. At 97.3 Hz the
    // harmonics are about 36 bins apart and some 17 of those are skipped, which leaves roughly
    // half.
    EXPECT_GT(checked, power.size() / 4);
}

INSTANTIATE_TEST_SUITE_P(Waves, BandLimited,
                         ::testing::Values(BandLimitCase{TestSignalKind::square, 1234.5},
                                           BandLimitCase{TestSignalKind::sawtooth, 1234.5},
                                           BandLimitCase{TestSignalKind::square, 97.3},
                                           BandLimitCase{TestSignalKind::sawtooth, 5003.0}),
                         [](const ::testing::TestParamInfo<BandLimitCase>& case_info) {
                             // Square and sawtooth each occur twice, so the frequency is added to
                             // keep the names unique. The cast drops the fraction, since a dot is
                             // not allowed in a test name: square_1234.
                             return std::string(test_signal_name(case_info.param.kind)) + "_" +
                                    std::to_string(static_cast<int>(case_info.param.f_hz));
                         });

TEST(TestSignalWaveforms, SquareAndSawtoothHaveTheirHarmonicsAmplitudes)
{
    // The fundamental of a square of amplitude A is 4A/pi; of a sawtooth 2A/pi.
    const int fs = 48000;
    // Correlates the wave with a cosine and a sine at its fundamental. 750 Hz at 48000 Hz has
    // exactly 64 samples per period, and one second holds 750 whole periods, so the other
    // harmonics cancel out of the sums.
    for (const auto& [kind, fundamental] : {std::pair{TestSignalKind::square, 4.0 / std::numbers::pi},
                                            std::pair{TestSignalKind::sawtooth, 2.0 / std::numbers::pi}}) {
        const Samples x = generate_test_signal(spec_of(kind, {750.0}, 1.0, fs));
        double re = 0.0;
        double im = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double phase = 2.0 * std::numbers::pi * 750.0 * static_cast<double>(n) / fs;
            re += x[n] * std::cos(phase);
            im += x[n] * std::sin(phase);
        }
        // The hypotenuse makes the result independent of the phase of the wave, and the factor 2 /
        // N undoes the mean of 1/2 that a squared sine has. The square should give 0.5 * 4 / pi =
        // 0.6366, more than its own amplitude.
        const double amplitude = 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
        EXPECT_NEAR(amplitude, 0.5 * fundamental, 1e-4) << test_signal_name(kind);
    }
}

TEST(TestSignalNoise, TheSameSeedGivesTheSameNoiseAndAnotherSeedOther)
{
    for (const TestSignalKind kind : {TestSignalKind::white, TestSignalKind::pink, TestSignalKind::brown}) {
        TestSignalRequest request = spec_of(kind, {}, 0.2, 8000);
        request.seed = 42;
        const Samples a = generate_test_signal(request);
        // The samples must match exactly, so the noise may depend only on the request and not on
        // generator state left by an earlier call.
        EXPECT_EQ(generate_test_signal(request), a) << test_signal_name(kind);
        request.seed = 43;
        EXPECT_NE(generate_test_signal(request), a) << test_signal_name(kind);
    }
}

TEST(TestSignalChecks, RefuseSettingsOutOfRangeNamingThem)
{
    // The words are a part of the message that must appear, which proves that the intended check
    // refused the request and not some other one.
    struct Case {
        const char* name;
        TestSignalRequest request;
        const char* words;
    };
    std::vector<Case> cases;
    // 440 Hz lies below half of 999 Hz, so the frequency is no reason to refuse this request.
    cases.push_back({"rate", spec_of(TestSignalKind::sine, {440.0}, 1.0, 999), "sample rate"});
    cases.push_back({"duration 0", spec_of(TestSignalKind::sine, {440.0}, 0.0), "duration"});
    cases.push_back({"duration 2 h", spec_of(TestSignalKind::white, {}, 7200.0), "3600"});
    // Exactly half of the default 44100 Hz: the limit itself is already refused.
    cases.push_back({"frequency at fs/2", spec_of(TestSignalKind::sine, {22050.0}), "half the sample rate"});
    cases.push_back({"no frequency", spec_of(TestSignalKind::square, {}), "needs a frequency"});
    cases.push_back({"two for a sine", spec_of(TestSignalKind::sine, {100.0, 200.0}), "only tones"});
    TestSignalRequest loud = spec_of(TestSignalKind::sine);
    loud.amplitude = 1.5;
    cases.push_back({"amplitude", loud, "amplitude"});
    TestSignalRequest sweep = spec_of(TestSignalKind::sweep, {20.0});
    // The start of 20 Hz is valid, so only the end, above 22050 Hz, can be at fault.
    sweep.to_hz = 30000.0;
    cases.push_back({"sweep end", sweep, "end frequency"});
    for (const Case& c : cases) {
        try {
            (void)generate_test_signal(c.request);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // Noise, impulse and step read no frequency.
    EXPECT_NO_THROW(check_test_signal(spec_of(TestSignalKind::pink, {})));
}

TEST(TestSignalNames, ReadBackAndDescribe)
{
    for (const TestSignalKind kind :
         {TestSignalKind::sine, TestSignalKind::square, TestSignalKind::sawtooth, TestSignalKind::impulse,
          TestSignalKind::step, TestSignalKind::sweep, TestSignalKind::white, TestSignalKind::pink,
          TestSignalKind::brown, TestSignalKind::tones})
        EXPECT_EQ(test_signal_from_name(test_signal_name(kind)), kind);
    // An unknown name gives an empty result instead of an exception.
    EXPECT_FALSE(test_signal_from_name("noise"));
    EXPECT_EQ(describe_test_signal(spec_of(TestSignalKind::sine, {440.0}, 5.0)),
              "Sine 440.0 Hz, amplitude 0.50, 5.00 s at 44100 Hz");
    TestSignalRequest pink = spec_of(TestSignalKind::pink, {}, 2.0, 48000);
    // The seed belongs in the description of a noise, because the same settings with another seed
    // give other samples.
    pink.seed = 9;
    EXPECT_EQ(describe_test_signal(pink), "Pink noise (seed 9), amplitude 0.50, 2.00 s at 48000 Hz");
}

}  // namespace
}  // namespace sorvane
