#include "dsp/bode_data.h"

#include "support/random_signal.h"
#include "dsp/signal_difference.h"
#include "base/error.h"
#include "dsp/digital_filter.h"
#include "dsp/figure_csv.h"
#include "dsp/step_data.h"
#include "dsp/stability.h"
#include "dsp/curve_reduction.h"
#include "dsp/pixel_rects.h"
#include "dsp/figure_text.h"
#include "dsp/spectrum.h"
#include "dsp/filter_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

namespace sorvane {
namespace {

// Straight from the definition, O(n^2): the reference for short signals.
// The Hann window is w_m = 1 - cos(2 pi m / n).
std::vector<double> naive_spectrum_db(const Samples& x, SpectrumWindow window)
{
    const std::size_t n = x.size();
    std::vector<double> db(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t m = 0; m < n; ++m)
            sum += static_cast<double>(x[m])
                   * (window == SpectrumWindow::hann
                          ? 1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n))
                          : 1.0)
                   * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * m)
                                         / static_cast<double>(n));
        db[k] = 20.0 * std::log10(std::abs(sum) + 1e-10);
    }
    return db;
}

using testing::random_signal;

// Any length, odd or even, gives floor(n/2) bins matching the definition,
// through either window (lengths beyond one block of the window's table
// included).
TEST(Spectrum, MatchesTheDefinitionForEveryLength)
{
    for (const SpectrumWindow window : {SpectrumWindow::hann, SpectrumWindow::rectangular}) {
        for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 16u, 17u, 30u, 243u, 1000u, 2500u}) {
            const Samples x = random_signal(n, static_cast<unsigned>(n));
            const Samples got = spectrum_db(x, window);
            const std::vector<double> want = naive_spectrum_db(x, window);
            ASSERT_EQ(got.size(), n / 2) << "n = " << n;
            for (std::size_t k = 0; k < want.size(); ++k) {
                // Bins far below the signal (the Hann window's zeros) carry
                // only rounding: compared in magnitude.
                if (want[k] < -100.0)
                    ASSERT_LT(got[k], -90.0) << "n = " << n << ", bin " << k;
                else
                    ASSERT_NEAR(got[k], want[k], 1e-4) << spectrum_window_name(window) << ", n = " << n
                                                       << ", first bad bin " << k;
            }
        }
    }
}

TEST(Spectrum, KnownAnswers)
{
    const std::size_t n = 1000;
    // A sine of amplitude A centred on bin 50: A * n / 2 there, the guard
    // floor near -200 dB elsewhere.
    Samples sine(n);
    for (std::size_t m = 0; m < n; ++m)
        sine[m] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * 50.0 * static_cast<double>(m) / static_cast<double>(n)));
    const Samples s = spectrum_db(sine, SpectrumWindow::rectangular);
    EXPECT_NEAR(s[50], 20 * std::log10(0.5 * n / 2), 1e-3);
    EXPECT_LT(s[49], -90.0);
    EXPECT_LT(s[200], -90.0);
    // Through the Hann window the same level at bin 50 (its gain undone),
    // half of it (-6 dB) in each neighbour and nothing beyond.
    const Samples h = spectrum_db(sine, SpectrumWindow::hann);
    EXPECT_NEAR(h[50], 20 * std::log10(0.5 * n / 2), 1e-3);
    EXPECT_NEAR(h[49], 20 * std::log10(0.5 * n / 4), 1e-3);
    EXPECT_NEAR(h[51], 20 * std::log10(0.5 * n / 4), 1e-3);
    EXPECT_LT(h[48], -90.0);
    EXPECT_LT(h[200], -90.0);

    // DC: the sum of the samples at bin 0, nothing elsewhere.
    const Samples dc = spectrum_db(Samples(n, 0.25f), SpectrumWindow::rectangular);
    EXPECT_NEAR(dc[0], 20 * std::log10(0.25 * n), 1e-4);
    EXPECT_LT(dc[1], -150.0);

    // A zero signal sits exactly on the guard: -200 dB.
    const Samples zero = spectrum_db(Samples(7, 0.0f));
    ASSERT_EQ(zero.size(), 3u);
    for (const float v : zero)
        EXPECT_FLOAT_EQ(v, -200.0f);
}

TEST(Spectrum, CalculatorReusesSpectraOfTheSameBufferOnly)
{
    SpectrumCalculator calc;
    const SampleBuffer a = make_buffer(random_signal(999, 1));
    const SampleBuffer b = make_buffer(random_signal(999, 2));
    const SampleBuffer a_again = calc.magnitudes_db(a);
    EXPECT_EQ(calc.magnitudes_db(b), calc.magnitudes_db(b));
    EXPECT_EQ(calc.magnitudes_db(a), a_again);  // still held after b

    // A new buffer is transformed anew even where a plan exists, and a new
    // length gets a plan of its own.
    const SampleBuffer c = make_buffer(random_signal(1200, 3));
    for (const SampleBuffer& x : {c, make_buffer(*a)}) {
        const SampleBuffer got = calc.magnitudes_db(x);
        const Samples want = spectrum_db(*x);
        ASSERT_EQ(got->size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            ASSERT_FLOAT_EQ((*got)[k], want[k]) << "bin " << k;
    }
    EXPECT_EQ(calc.magnitudes_db(nullptr), nullptr);

    // A transform for a caller that keeps its spectra: the same values
    // through the kept plan, a buffer of its own each time.
    const SampleBuffer transformed = calc.transform_db(c);
    EXPECT_EQ(*transformed, *calc.magnitudes_db(c));
    EXPECT_NE(calc.transform_db(c), transformed);
    EXPECT_EQ(calc.transform_db(nullptr), nullptr);

    // Two new signals at once (two threads) give the same spectra, and both
    // are remembered.
    const SampleBuffer d = make_buffer(random_signal(1201, 4));
    const SampleBuffer e = make_buffer(random_signal(1201, 5));
    const auto [d_db, e_db] = calc.magnitudes_db(d, e);
    for (const auto& [signal, got] : {std::pair{d, d_db}, std::pair{e, e_db}}) {
        const Samples want = spectrum_db(*signal);
        ASSERT_EQ(got->size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            ASSERT_FLOAT_EQ((*got)[k], want[k]) << "bin " << k;
        EXPECT_EQ(calc.magnitudes_db(signal), got);
    }
}

// A plan prepared ahead, for the length asked for or another one, changes
// nothing in the results; preparing twice or never using it is harmless.
TEST(Spectrum, PreparedPlansGiveTheSameSpectra)
{
    const SampleBuffer x = make_buffer(random_signal(1500, 6));
    const SampleBuffer y = make_buffer(random_signal(1500, 7));
    const Samples want_x = spectrum_db(*x);
    const Samples want_y = spectrum_db(*y);
    for (const std::size_t prepared : {std::size_t{1500}, std::size_t{1499}, std::size_t{0}}) {
        SpectrumCalculator calc;
        calc.prepare(prepared);
        calc.prepare(prepared);
        const auto [got_x, got_y] = calc.magnitudes_db(x, y);
        ASSERT_EQ(got_x->size(), want_x.size());
        for (std::size_t k = 0; k < want_x.size(); ++k) {
            ASSERT_FLOAT_EQ((*got_x)[k], want_x[k]) << "bin " << k << ", prepared " << prepared;
            ASSERT_FLOAT_EQ((*got_y)[k], want_y[k]) << "bin " << k << ", prepared " << prepared;
        }
    }
    SpectrumCalculator unused;
    unused.prepare(4096);
}

// Long signals take the single-precision path, one transform at a time; its
// dB values stay within a hundredth of a dB of the double ones, also for the
// bins of a noise floor (below 16-bit quantisation) 80 dB under the tone.
TEST(Spectrum, LongSignalsInSinglePrecisionMatchDouble)
{
    Samples tone(6000);
    for (std::size_t m = 0; m < tone.size(); ++m)
        tone[m] = 0.9f * static_cast<float>(std::sin(0.3 * static_cast<double>(m)))
                  + 1e-5f * random_signal(1, static_cast<unsigned>(m))[0];
    // The Hann window keeps the tone out of the floor, which then lies some
    // 135 dB below it, where the rounding of single precision shows: down
    // to 60 dB below the largest bin within 0.01 dB, below that within
    // 2e-7 of the largest bin's magnitude (134 dB under it).
    for (const SpectrumWindow window : {SpectrumWindow::rectangular, SpectrumWindow::hann}) {
        for (const Samples& signal : {random_signal(5000, 8), tone}) {
            const SampleBuffer a = make_buffer(signal);
            const SampleBuffer b = make_buffer(Samples(signal.rbegin(), signal.rend()));
            SpectrumCalculator single(1000);
            single.set_window(window);
            single.prepare(signal.size());
            const auto [a_db, b_db] = single.magnitudes_db(a, b);
            for (const auto& [x, got] : {std::pair{a, a_db}, std::pair{b, b_db}}) {
                const Samples want = spectrum_db(*x, window);
                ASSERT_EQ(got->size(), want.size());
                const float top = *std::max_element(want.begin(), want.end());
                const auto magnitude = [](float db) { return std::pow(10.0, db / 20.0); };
                for (std::size_t k = 0; k < want.size(); ++k) {
                    if (want[k] > top - 60.0f)
                        ASSERT_NEAR((*got)[k], want[k], 0.01) << spectrum_window_name(window) << ", bin " << k;
                    else
                        ASSERT_NEAR(magnitude((*got)[k]), magnitude(want[k]), 2e-7 * magnitude(top))
                            << spectrum_window_name(window) << ", bin " << k;
                }
            }
            EXPECT_EQ(single.magnitudes_db(a), a_db);
        }
    }
}

// A last user's spectra, computed in the signals' own memory where the
// calculator holds their only owner (and copied where others share them),
// are those of magnitudes_db, in both precisions, with or without a second
// signal; the signals are used up.
TEST(Spectrum, ConsumingTheSignalsGivesTheSameSpectra)
{
    for (const std::size_t single_from : {std::size_t{1000}, SpectrumCalculator::default_single_from}) {
        const Samples x = random_signal(4000, 11);
        const Samples y = random_signal(4000, 12);
        SpectrumCalculator reference(single_from);
        const auto [want_x, want_y] = reference.magnitudes_db(make_buffer(x), make_buffer(y));
        for (const bool shared : {false, true}) {
            SpectrumCalculator calc(single_from);
            SampleBuffer a = make_buffer(x);
            SampleBuffer b = make_buffer(y);
            const SampleBuffer keep_a = shared ? a : nullptr;
            const auto [got_x, got_y] = calc.consume_magnitudes_db(std::move(a), std::move(b));
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(b, nullptr);
            ASSERT_TRUE(got_x && got_y);
            EXPECT_EQ(*got_x, *want_x) << "single precision from " << single_from << (shared ? ", shared" : "");
            EXPECT_EQ(*got_y, *want_y) << "single precision from " << single_from << (shared ? ", shared" : "");
            if (shared) {
                EXPECT_EQ(*keep_a, x);   // a shared signal is left as it was
            }
        }
        SpectrumCalculator alone(single_from);
        const auto [only, none] = alone.consume_magnitudes_db(make_buffer(x), nullptr);
        EXPECT_EQ(none, nullptr);
        ASSERT_TRUE(only);
        EXPECT_EQ(*only, *want_x);
    }
}

TEST(Spectrum, AverageDifference)
{
    const Samples a{0.0f, -10.0f, 5.0f, 20.0f};
    const Samples b{1.0f, -12.0f, 5.0f, 16.0f};
    EXPECT_DOUBLE_EQ(avg_difference(a, b), (1.0 + 2.0 + 0.0 + 4.0) / 4);
    EXPECT_DOUBLE_EQ(avg_difference(a, a), 0.0);
    EXPECT_TRUE(std::isnan(avg_difference({}, {})));
}

// Guards the plain-striding fault: every spike must survive the reduction
// with its exact height, wherever it lies.
TEST(Envelope, KeepsEveryPeakOfEachColumn)
{
    const std::size_t n = 1'323'000;
    Samples y = random_signal(n, 9);
    for (float& v : y)
        v *= 0.1f;
    const std::size_t spikes[] = {1, 12'345, 700'001, n - 2};
    for (const std::size_t k : spikes)
        y[k] = k % 2 ? 0.9f : -0.9f;

    const std::size_t columns = 800;
    const double dx = 1.0 / 44100;
    const Polyline p = reduce_to_columns(y, 0.0, dx, 0.0, static_cast<double>(n) * dx, columns);
    EXPECT_TRUE(p.reduced);
    EXPECT_LE(p.x.size(), 2 * columns);
    for (const std::size_t k : spikes) {
        const double x = static_cast<double>(k) * dx;
        bool found = false;
        for (std::size_t i = 0; i < p.x.size() && !found; ++i)
            found = std::abs(p.x[i] - x) < dx / 2 && p.y[i] == static_cast<double>(y[k]);
        EXPECT_TRUE(found) << "spike at " << k << " lost";
    }
    // Every point is a sample, in order.
    for (std::size_t i = 0; i < p.x.size(); ++i) {
        const auto k = static_cast<std::size_t>(std::llround(p.x[i] / dx));
        ASSERT_EQ(p.y[i], static_cast<double>(y[k])) << "point " << i;
        if (i > 0) {
            ASSERT_GT(p.x[i], p.x[i - 1]);
        }
    }
}

TEST(Envelope, ShortOrZoomedCurvesKeepTheirSamplesAndNeighbours)
{
    const Samples y{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        double lo, hi;
        std::vector<double> xs;
    } cases[] = {
        {0.0, 9.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {2.5, 4.5, {2, 3, 4, 5}},        // one neighbour beyond each edge
        {-5.0, 0.5, {0, 1}},
        {20.0, 30.0, {}},                // wholly outside
    };
    for (const Case& c : cases) {
        const Polyline p = reduce_to_columns(y, 0.0, 1.0, c.lo, c.hi, 100);
        EXPECT_FALSE(p.reduced);
        EXPECT_EQ(p.x, c.xs) << "view " << c.lo << " .. " << c.hi;
        EXPECT_EQ(p.y, c.xs);
    }
}

TEST(Envelope, NaNRunsBecomeGaps)
{
    Samples y(1000, 0.5f);
    for (std::size_t k = 400; k < 600; ++k)
        y[k] = std::nanf("");
    const Polyline p = reduce_to_columns(y, 0.0, 1.0, 0.0, 999.0, 10);
    ASSERT_EQ(p.x.size(), 10u);
    for (std::size_t c = 0; c < 10; ++c)
        EXPECT_EQ(std::isnan(p.y[c]), c == 4 || c == 5) << "column " << c;
}

// The rectangles cover exactly the pixels of the column runs, each once.
TEST(Envelope, ColumnRunsBecomeRectanglesCoveringEachPixelOnce)
{
    std::mt19937 rng(7);
    struct Shape {
        std::vector<int> top;
        std::vector<int> bottom;
    };
    std::vector<Shape> shapes = {
        {{}, {}},
        {{3}, {3}},                          // an empty column
        {{0, 0, 0}, {5, 5, 5}},              // one rectangle
        {{2, 0, 2, 4}, {6, 8, 6, 5}},        // a jagged outline
        {{0, 9, 0}, {4, 12, 4}},             // apart in the middle column
    };
    for (int k = 0; k < 40; ++k) {
        // A noisy band: runs that wander around a centre line.
        Shape s;
        std::uniform_int_distribution<int> centre(30, 50);
        std::uniform_int_distribution<int> half(0, k % 2 == 0 ? 25 : 3);
        for (int c = 0; c < 200; ++c) {
            const int m = centre(rng);
            s.top.push_back(m - half(rng));
            s.bottom.push_back(k % 7 == 0 && c % 13 == 0 ? s.top.back() : m + half(rng) + 1);
        }
        shapes.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        const auto rects = column_runs_to_rects(s.top, s.bottom);
        std::vector<std::vector<int>> covered(s.top.size(), std::vector<int>(80, 0));
        for (const PixelRect& r : rects) {
            ASSERT_GT(r.width, 0);
            ASSERT_GT(r.height, 0);
            for (int x = r.x; x < r.x + r.width; ++x)
                for (int y = r.y; y < r.y + r.height; ++y)
                    ++covered.at(static_cast<std::size_t>(x)).at(static_cast<std::size_t>(y));
        }
        std::size_t pixels = 0;
        for (std::size_t c = 0; c < s.top.size(); ++c)
            for (int y = 0; y < 80; ++y) {
                const bool inside = s.top[c] <= y && y < s.bottom[c];
                pixels += inside ? 1 : 0;
                ASSERT_EQ(covered[c][static_cast<std::size_t>(y)], inside ? 1 : 0)
                    << "shape " << i << ", column " << c << ", row " << y;
            }
        if (i >= 5 && (i - 5) % 2 == 0) {  // wide bands merge into far fewer rectangles than pixels
            EXPECT_LT(rects.size() * 10, pixels) << "shape " << i;
        }
    }
    EXPECT_EQ(column_runs_to_rects(std::vector<int>{0, 0}, std::vector<int>{5, 5}),
              (std::vector<PixelRect>{{0, 0, 2, 5}}));
}

TEST(SignalScans, MaxDifferenceSeesEverySample)
{
    // At N = 1,323,000 a stride of 26 never visits index 1,000,001.
    Samples a(1'323'000, 0.1f);
    Samples b = a;
    b[1'000'001] = 0.8f;
    EXPECT_NEAR(max_abs_difference(a, b), 0.7, 1e-6);
    EXPECT_EQ(max_abs_difference(a, a), 0.0);
    b[5] = std::nanf("");
    EXPECT_TRUE(std::isnan(max_abs_difference(a, b)));

    const ValueRange r = finite_range(Samples{3.0f, std::nanf(""), -2.0f, INFINITY});
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.lo, -2.0);
    EXPECT_EQ(r.hi, 3.0);
    EXPECT_FALSE(finite_range(Samples{std::nanf("")}).found);
}

TEST(FigureText, WaveformInformationBox)
{
    struct Case {
        std::size_t samples;
        int rate;
        bool noise;
        const char* want;
    } cases[] = {
        {100000, 8000, false,
         "Complete audio analysis:\n• Total duration: 12.50 seconds\n• Sample rate: 8000 Hz\n"
         "• Total samples: 100,000\n• Clean audio (no noise)\n"},
        {100001, 8000, false,
         "Complete audio analysis:\n• Total duration: 12.50 seconds\n• Sample rate: 8000 Hz\n"
         "• Total samples: 100,001\n• Clean audio (no noise)\n• Plot subsampled for performance"},
        {1323000, 44100, true,
         "Complete audio analysis:\n• Total duration: 30.00 seconds\n• Sample rate: 44100 Hz\n"
         "• Total samples: 1,323,000\n• Gaussian noise added (SNR: 20.0 dB)\n"
         "• Plot subsampled for performance"},
    };
    for (const Case& c : cases) {
        const double duration = static_cast<double>(c.samples) / c.rate;
        EXPECT_EQ(waveform_info(duration, c.rate, c.samples, c.noise, "SNR: 20.0 dB"), c.want);
    }
}

TEST(FigureText, TitlesAndNotes)
{
    EXPECT_EQ(waveform_title(30.0, false, ""),
              "Complete Audio Waveform (Duration: 30.00s) - CLEAN AUDIO\n"
              "Full-length comparison of original vs filtered audio");
    EXPECT_EQ(waveform_title(2.345, true, "Level: -40.0 dB (≈39.1 dB SNR)"),
              "Complete Audio Waveform (Duration: 2.35s) - WITH NOISE (Level: -40.0 dB (≈39.1 dB SNR))\n"
              "Full-length comparison of original vs filtered audio");
    // The change keeps its sign (a cut reads as a cut) and the note states
    // the output's peak scaling when it is known.
    EXPECT_EQ(spectrum_change_note(-12.34, true, 3.42, false, "x"),
              "Avg. spectral change: \u221212.3 dB (true gain)\n"
              "Playback and export: output scaled by +3.4 dB to a peak of 0.95");
    EXPECT_EQ(spectrum_change_note(12.25, false, std::nullopt, true, "SNR: 10.0 dB"),
              "Avg. spectral change: +12.2 dB (as played)\n(Audio includes noise: SNR: 10.0 dB)");
    EXPECT_EQ(spectrum_change_note(-0.04, false, -1.0, false, ""),
              "Avg. spectral change: 0.0 dB (as played)\n"
              "Playback and export: output scaled by \u22121.0 dB to a peak of 0.95");
    EXPECT_NE(spectrum_explanation(false).find("true gain"), std::string::npos);
    EXPECT_NE(spectrum_explanation(true).find("Lower = frequency reduced"), std::string::npos);
    EXPECT_EQ(digital_response_name(16000), "H(z), applied at 16000 Hz");
    EXPECT_EQ(spectrum_noise_note("SNR: 5.0 dB"), "Audio includes Gaussian noise (SNR: 5.0 dB)");
    EXPECT_EQ(max_difference_note(0.12345), "Max difference: 0.123");
}

TEST(BodeData, FirstOrderLowPass)
{
    const BodeData d = bode_data({{1}, {1, 1}}, 44100);
    ASSERT_EQ(d.f_hz.size(), 1000u);
    EXPECT_DOUBLE_EQ(d.f_hz.front(), 0.01);
    EXPECT_NEAR(d.f_hz[1], 0.010147, 1e-6);
    EXPECT_NEAR(d.f_hz.back(), 22050.0, 1e-6);
    for (std::size_t i = 0; i < d.f_hz.size(); ++i) {
        const double w = 2 * std::numbers::pi * d.f_hz[i];
        ASSERT_NEAR(d.magnitude_db[i], 20 * std::log10(1 / std::sqrt(1 + w * w) + 1e-10), 1e-9)
            << "first bad index " << i;
        ASSERT_NEAR(d.phase_deg[i], -std::atan(w) * 180 / std::numbers::pi, 1e-9)
            << "first bad index " << i;
    }
    EXPECT_NEAR(d.magnitude_db.front(), -0.017, 1e-3);
    EXPECT_NEAR(d.magnitude_db.back(), -102.8, 0.05);
}

TEST(BodeData, PhaseIsNotUnwrapped)
{
    const BodeData d = bode_data({{1}, {1, 2, 2, 1}}, 44100);
    std::size_t jumps = 0;
    for (std::size_t i = 1; i < d.phase_deg.size(); ++i) {
        if (d.phase_deg[i] - d.phase_deg[i - 1] > 300) {
            ++jumps;
            EXPECT_GT(d.f_hz[i], 0.2);
            EXPECT_LT(d.f_hz[i], 0.5);
        }
    }
    EXPECT_EQ(jumps, 1u);
    for (const double p : d.phase_deg)
        ASSERT_TRUE(p >= -180.0 && p <= 180.0);
}

// A pole exactly on a grid frequency must leave a gap, not stop the plot.
TEST(BodeData, PoleOnTheGridLeavesAGap)
{
    const std::vector<double> grid = log_frequency_grid(0.01, 8000, 1000);
    const double w = 2 * std::numbers::pi * grid[500];
    const BodeData d = bode_data({{1}, {1, 0, w * w}}, 8000);
    std::size_t gaps = 0;
    for (std::size_t i = 0; i < d.f_hz.size(); ++i) {
        const bool gap = std::isnan(d.magnitude_db[i]);
        EXPECT_EQ(gap, std::isnan(d.phase_deg[i]));
        gaps += gap ? 1 : 0;
        if (i != 500) {
            EXPECT_FALSE(gap) << "index " << i;
        }
    }
    EXPECT_EQ(gaps, 1u);
    // A zero on the grid shows at the guard floor instead.
    const BodeData z = bode_data({{1, 0, w * w}, {1, 1, 1}}, 8000);
    EXPECT_NEAR(z.magnitude_db[500], -200.0, 1e-6);
}

TEST(FigureText, SignedDecibels)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{3.42, "+3.4"},     {-12.34, "\u221212.3"}, {0.04, "0.0"},
                          {-0.04, "0.0"},     {-0.05, "\u22120.1"},  {0.0, "0.0"},
                          {NAN, "nan"}};
    for (const Case& c : cases)
        EXPECT_EQ(signed_db(c.value), c.text) << c.value;
}

TEST(FigureText, MeanSpectralChangeKeepsItsSign)
{
    const std::vector<float> working{0, -10, -20, -30};
    const std::vector<float> cut{-10, -30, -20, -30};
    EXPECT_DOUBLE_EQ(mean_spectral_change_db(working, cut), -30.0 / 4);
    EXPECT_DOUBLE_EQ(mean_spectral_change_db(cut, working), 30.0 / 4);
    EXPECT_TRUE(std::isnan(mean_spectral_change_db({}, {})));
}

// A chord of three tones over a strong 50 Hz hum, 4 s at 16 kHz, none of
// them on a bin, over the noise floor of a 16-bit recording, run through a
// notch at 50 Hz (Q 10, designed there). The
// filter passes everything but the hum: through the Hann window the true
// gain's mean change over all bins is within 0.2 dB of 0, while without a
// window the hum's leakage, which the notch removes from every bin, makes
// it read several dB of change where nothing changed; and the filtered floor
// far above the hum lies well over the original's.
TEST(Spectrum, NotchChangesNothingWhereItPassesThroughTheHannWindow)
{
    const int rate = 16000;
    const std::size_t n = 4 * rate + 123;
    Samples x = random_signal(n, 26);
    for (std::size_t m = 0; m < n; ++m) {
        const double t = static_cast<double>(m) / rate;
        x[m] = static_cast<float>(x[m] / 32768.0 + 0.5 * std::sin(2 * std::numbers::pi * 50.0 * t) +
                                  0.1 * std::sin(2 * std::numbers::pi * 261.63 * t) +
                                  0.1 * std::sin(2 * std::numbers::pi * 329.63 * t) +
                                  0.1 * std::sin(2 * std::numbers::pi * 392.0 * t));
    }
    const double w0 = 2 * std::numbers::pi * 50.0;
    const ScaledOutput y = apply_filter_scaled({{1, 0, w0 * w0}, {1, w0 / 10, w0 * w0}}, x, rate, 50.0);
    const double true_gain_offset = -20.0 * std::log10(y.output_scale);
    const auto change = [&](SpectrumWindow window) {
        return mean_spectral_change_db(spectrum_db(x, window), spectrum_db(*y.samples, window)) + true_gain_offset;
    };
    const double hann = change(SpectrumWindow::hann);
    const double rectangular = change(SpectrumWindow::rectangular);
    EXPECT_LT(std::abs(hann), 0.2) << "Hann";
    EXPECT_GT(std::abs(rectangular), 2.0) << "rectangular: leakage should show";

    // Above 1 kHz the signal holds nothing but leakage (rectangular) or the
    // window's floor (Hann): the notch lifts the rectangular floor there.
    const auto floor_above_1k = [&](const Samples& db) {
        const auto first = static_cast<std::size_t>(1000.0 * static_cast<double>(n) / rate);
        double sum = 0.0;
        for (std::size_t k = first; k < db.size(); ++k)
            sum += db[k];
        return sum / static_cast<double>(db.size() - first);
    };
    const double lift_rect = floor_above_1k(spectrum_db(*y.samples, SpectrumWindow::rectangular)) + true_gain_offset -
                             floor_above_1k(spectrum_db(x, SpectrumWindow::rectangular));
    EXPECT_GT(std::abs(lift_rect), 3.0);
}

// Reference: scipy.signal.freqz of scipy.signal.bilinear's (b, a), written by
// tools/make_digital_response_reference.py.
struct ResponseCase {
    std::string name;
    int fs = 0;
    double fd = 0;
    AnalogFilter filter;
    std::vector<double> f, db, deg;
};

std::vector<double> numbers_after(const std::string& line)
{
    std::istringstream in(line.substr(line.find(' ') + 1));
    std::vector<double> v;
    std::string word;
    while (in >> word)
        v.push_back(std::stod(word));
    return v;
}

std::vector<ResponseCase> read_response_reference()
{
    std::ifstream in(std::string(SORVANE_TEST_DATA_DIR) + "/digital_response_reference.txt");
    std::vector<ResponseCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("case ", 0) == 0) {
            cases.emplace_back();
            cases.back().name = line.substr(5);
        } else if (line.rfind("fs ", 0) == 0) {
            cases.back().fs = std::stoi(line.substr(3));
        } else if (line.rfind("fd ", 0) == 0) {
            cases.back().fd = std::stod(line.substr(3));
        } else if (line.rfind("num ", 0) == 0) {
            cases.back().filter.num = numbers_after(line);
        } else if (line.rfind("den ", 0) == 0) {
            cases.back().filter.den = numbers_after(line);
        } else if (line != "end") {
            std::istringstream row(line);
            std::string f, db, deg;
            row >> f >> db >> deg;
            cases.back().f.push_back(std::stod(f));
            cases.back().db.push_back(db == "-inf" ? -INFINITY : std::stod(db));
            cases.back().deg.push_back(std::stod(deg));
        }
    }
    return cases;
}

TEST(DigitalResponse, MatchesScipyFreqzOfTheSameCoefficients)
{
    const std::vector<ResponseCase> cases = read_response_reference();
    ASSERT_EQ(cases.size(), 8u);
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.f.size(), 1000u);
        const std::vector<Complex> h =
            digital_frequency_response(c.filter, {c.fs, c.fd}, c.f);
        std::size_t compared = 0;
        for (std::size_t i = 0; i < c.f.size(); ++i) {
            if (!(c.db[i] > -120.0))
                continue;
            ++compared;
            const double db = 20 * std::log10(std::abs(h[i]));
            ASSERT_NEAR(db, c.db[i], 0.01) << "first bad index " << i << " at " << c.f[i] << " Hz";
            double d = std::arg(h[i]) * 180 / std::numbers::pi - c.deg[i];
            d -= 360.0 * std::round(d / 360.0);
            ASSERT_LE(std::abs(d), 0.1) << "first bad index " << i << " at " << c.f[i] << " Hz";
        }
        EXPECT_GT(compared, 500u);
    }
}

// The pre-warp makes the digital response equal H(j 2 pi fd) at the design
// frequency; at 0 Hz both are H(0); at fs/2 the digital one is H(j inf).
TEST(DigitalResponse, KnownAnswers)
{
    const double w50 = 2 * std::numbers::pi * 50;
    struct Case {
        AnalogFilter filter;
        int fs;
        double fd;
        Complex at_nyquist;
    };
    const Case cases[] = {
        {{{1}, {1, 1}}, 8000, 1.0, 0.0},
        {{{1, 0, w50 * w50}, {1, w50 / 10, w50 * w50}}, 16000, 7999.0, 1.0},
        {{{1, 0}, {1, 6283.2}}, 44100, 1000.0, 1.0},
        {{{2, 5}, {1, 6, 11, 6}}, 1000, 50.0, 0.0},
    };
    for (const Case& c : cases) {
        const double f[] = {0.0, c.fd, c.fs / 2.0};
        const std::vector<Complex> d = digital_frequency_response(c.filter, {c.fs, c.fd}, f);
        const double w[] = {0.0, 2 * std::numbers::pi * c.fd};
        const std::vector<Complex> a = frequency_response(c.filter, w);
        EXPECT_NEAR(std::abs(d[0] - a[0]), 0.0, 1e-7 * std::max(1.0, std::abs(a[0])));
        EXPECT_NEAR(std::abs(d[1] - a[1]), 0.0, 1e-6 * std::max(1.0, std::abs(a[1])));
        EXPECT_NEAR(std::abs(d[2] - c.at_nyquist), 0.0, 1e-6);
    }
    EXPECT_THROW((void)digital_frequency_response({{1}, {1, 1}}, {8000, 4000.0}, {}), Error);
    EXPECT_THROW((void)digital_frequency_response({{1, 0, 0}, {1, 1}}, {8000, 1.0}, {}), Error);
}

// The README's notch with the design frequency at 7999 Hz of 16 kHz: the
// applied filter's zero lands near 7.84 kHz, where the detail grid puts a
// point on it, and 50 Hz is left untouched.
TEST(DigitalResponse, MovedNotchIsOnTheDetailGrid)
{
    const double w0 = 2 * std::numbers::pi * 50;
    const AnalogFilter notch{{1, 0, w0 * w0}, {1, w0 / 10, w0 * w0}};
    const DigitalDesign design{16000, 7999.0};
    const BodeData data = bode_data(notch, 16000, design);
    ASSERT_EQ(data.digital_magnitude_db.size(), 1000u);
    const std::vector<double> f = digital_detail_grid(notch, design, data.f_hz);
    EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
    EXPECT_GT(f.front(), 0.0);
    EXPECT_LE(f.back(), 8000.0);
    const std::vector<Complex> h = digital_frequency_response(notch, design, f);
    std::size_t deepest = 0;
    for (std::size_t i = 1; i < h.size(); ++i)
        if (std::abs(h[i]) < std::abs(h[deepest]))
            deepest = i;
    const double k = bilinear_constant(16000, 7999.0);
    EXPECT_NEAR(f[deepest], 16000 / std::numbers::pi * std::atan(w0 / k), 1e-6);
    EXPECT_NEAR(f[deepest], 7840, 10);
    EXPECT_LT(guarded_db(std::abs(h[deepest])), -150);
    const double at50[] = {50.0};
    EXPECT_GT(20 * std::log10(std::abs(digital_frequency_response(notch, design, at50)[0])), -0.1);
    // Without a design, no digital columns.
    EXPECT_TRUE(bode_data(notch, 16000).digital_magnitude_db.empty());
}

TEST(BodeData, CornersFollowTheReportsCrossingRule)
{
    const std::vector<double> corners = corner_frequencies_hz({{1}, {1, 1}}, 44100);
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_NEAR(corners[0], 1 / (2 * std::numbers::pi), 0.002);
    // Band-stop preset: two corners either side of 0.159 Hz.
    const std::vector<double> stop = corner_frequencies_hz({{1, 0, 1}, {1, 0.1, 1}}, 44100);
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_LT(stop[0], 0.159);
    EXPECT_GT(stop[1], 0.159);
    // A touch of the level gives two crossings at one frequency; linear
    // interpolation in Hz.
    const double f[] = {1, 2, 3, 4};
    const double m[] = {0, -3, 0, -6};
    const std::vector<double> touch = level_crossings_hz(f, m);
    ASSERT_EQ(touch.size(), 3u);
    EXPECT_DOUBLE_EQ(touch[0], 2.0);
    EXPECT_DOUBLE_EQ(touch[1], 2.0);
    EXPECT_DOUBLE_EQ(touch[2], 3.5);
    EXPECT_TRUE(level_crossings_hz({}, {}).empty());
}

// The marks drawn on the step and impulse responses are the report's
// figures. Closed forms: 1/(s+1) rises 10-90 % in ln 9 s, settles into the
// 2 % band at ln 50 s and its impulse decays to 5 % at ln 20 s; with
// zeta = 0.5, wn = 1 the overshoot is exp(-pi zeta / sqrt(1 - zeta^2)) at
// t = pi / sqrt(1 - zeta^2), and the settling time is the LAST entry into
// the band (the response passes through it on its first rise).
TEST(StepFigures, ClosedForms)
{
    const AnalogFilter first{{1}, {1, 1}};
    const StepMarks a = step_marks(first);
    ASSERT_TRUE(a.stable);
    ASSERT_TRUE(a.has_step_figures());
    EXPECT_NEAR(a.rise_time_s(), std::log(9.0), 1e-6);
    EXPECT_NEAR(*a.t10_s, -std::log(0.9), 1e-6);
    EXPECT_DOUBLE_EQ(a.steady_state, 1.0);
    EXPECT_EQ(a.overshoot_pct, 0.0);
    ASSERT_TRUE(a.settling_t_s);
    EXPECT_NEAR(*a.settling_t_s, std::log(50.0), 1e-6);
    EXPECT_NEAR(a.impulse_peak, 1.0, 1e-9);
    ASSERT_TRUE(a.decay_t_s);
    EXPECT_NEAR(*a.decay_t_s, std::log(20.0), 1e-6);
    EXPECT_NEAR(a.level10, 0.1, 1e-12);

    const AnalogFilter second{{1}, {1, 1, 1}};
    const StepMarks b = step_marks(second);
    const double zeta = 0.5;
    const double wd = std::sqrt(1 - zeta * zeta);
    EXPECT_NEAR(b.overshoot_pct, 100 * std::exp(-std::numbers::pi * zeta / wd), 1e-3);
    EXPECT_NEAR(b.peak_t_s, std::numbers::pi / wd, 1e-4);
    EXPECT_NEAR(b.peak, 1 + std::exp(-std::numbers::pi * zeta / wd), 1e-6);
    ASSERT_TRUE(b.settling_t_s);
    // y(t) = 1 - e^{-t/2} (cos wd t + sin(wd t) zeta / wd): inside the band
    // from the settling time on, outside just before it.
    const auto y = [&](double t) { return 1 - std::exp(-zeta * t) * (std::cos(wd * t) + zeta / wd * std::sin(wd * t)); };
    EXPECT_GT(*b.settling_t_s, 5.0);
    for (double t = *b.settling_t_s + 1e-6; t < *b.settling_t_s + 20; t += 0.01)
        ASSERT_LE(std::abs(y(t) - 1), 0.02 + 1e-9) << t;
    EXPECT_GT(std::abs(y(*b.settling_t_s - 1e-3) - 1), 0.02);

    // An inverting H has the marks of its twin, mirrored.
    const StepMarks inverted = step_marks({{-1}, {1, 1, 1}});
    EXPECT_DOUBLE_EQ(inverted.steady_state, -1.0);
    EXPECT_NEAR(inverted.peak, -b.peak, 1e-9);
    EXPECT_NEAR(*inverted.settling_t_s, *b.settling_t_s, 1e-9);

    // A band-pass settles to 0: no step figures; an unstable H: none at all.
    const StepMarks band_pass = step_marks({{1, 0}, {1, 1, 1}});
    EXPECT_TRUE(band_pass.zero_steady_state);
    EXPECT_FALSE(band_pass.has_step_figures());
    EXPECT_GT(band_pass.impulse_peak, 0.0);
    const StepMarks unstable = step_marks({{1}, {1, -0.2, 1}});
    EXPECT_FALSE(unstable.stable);
    EXPECT_FALSE(unstable.has_step_figures());
    EXPECT_FALSE(step_marks({{1}, {1, 0, 1}}).stable);
}

TEST(StepFigures, DigitalStepFollowsTheAnalogOneAndThinsItsDots)
{
    const AnalogFilter first{{1}, {1, 1}};
    const TimeResponse dots = digital_step_response(first, {8000, 1.0}, 5.0, 101);
    ASSERT_EQ(dots.t_s.size(), 101u);
    EXPECT_DOUBLE_EQ(dots.t_s.front(), 0.0);
    EXPECT_DOUBLE_EQ(dots.t_s.back(), 5.0);
    for (std::size_t i = 0; i < dots.t_s.size(); ++i)
        ASSERT_NEAR(dots.y[i], 1 - std::exp(-dots.t_s[i]), 1e-3) << "first bad index " << i;
    // Capped samples: the dots stop early rather than filter forever.
    const TimeResponse capped = digital_step_response(first, {8000, 1.0}, 1e6, 10, 8001);
    EXPECT_DOUBLE_EQ(capped.t_s.back(), 1.0);
    // An unstable filter overflows to NaN, never to inf.
    const TimeResponse unstable = digital_step_response({{1}, {1, -50, 1}}, {8000, 1.0}, 100.0, 50);
    EXPECT_TRUE(std::isnan(unstable.y.back()));
    for (const double y : unstable.y)
        EXPECT_FALSE(std::isinf(y));
}

TEST(FigureCsv, WritesEveryColumnAndLeavesGapsEmpty)
{
    const std::vector<CsvColumn> columns{
        csv_even_column("f", 3, 0.0, 0.5), csv_column("a", std::vector<double>{1.0, NAN, 1e-05}),
        csv_column("b", make_buffer(Samples{2.5f}), -1.0)};
    EXPECT_EQ(csv_text(columns), "f,a,b\n0,1,1.5\n0.5,,\n1,1e-05,\n");

    BodeData data = bode_data({{1}, {1, 1}}, 8000, DigitalDesign{8000, 1.0}, 5);
    const std::string text = bode_csv_text(data);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "frequency_hz,analog_magnitude_db,analog_phase_deg,digital_magnitude_db,digital_phase_deg");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    // Every number reads back exactly.
    std::istringstream rows(text.substr(text.find('\n') + 1));
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(std::stod(row.substr(0, row.find(','))), data.f_hz[0]);
}

TEST(FigureCsv, AFailedWriteKeepsTheEarlierFile)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sorvane_csv_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "bode.csv";
    const BodeData data = bode_data({{1}, {1, 1}}, 8000, std::nullopt, 3);
    write_bode_csv(file, data);
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), bode_csv_text(data));
    EXPECT_THROW(write_bode_csv(dir / "missing" / "bode.csv", data), Error);
    // Only the complete file is left: no temporary beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(dir);
}

TEST(Envelope, LogColumnsKeepPeaksAndSkipZeroFrequency)
{
    // 0 Hz .. 9999 Hz in 1 Hz bins, a spike at 5000 Hz.
    std::vector<float> y(10000, -50.0f);
    y[5000] = 10.0f;
    y[3] = -90.0f;
    const Polyline p = reduce_to_log_columns(y, 0.0, 1.0, 1.0, 9999.0, 200);
    EXPECT_TRUE(p.reduced);
    EXPECT_TRUE(std::is_sorted(p.x.begin(), p.x.end()));
    EXPECT_GT(p.x.front(), 0.0);
    EXPECT_NE(std::find(p.x.begin(), p.x.end(), 5000.0), p.x.end());
    EXPECT_NE(std::find(p.x.begin(), p.x.end(), 3.0), p.x.end());
    EXPECT_LE(p.x.size(), 2 * 200u + 2);
    // A view below every bin spacing keeps the samples themselves.
    const Polyline few = reduce_to_log_columns(y, 0.0, 1.0, 2.0, 6.0, 200);
    EXPECT_FALSE(few.reduced);
    EXPECT_EQ(few.x, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace sorvane
