/*
 * Checks the numbers and texts behind the plots: spectra, curve reduction, pixel rectangles,
 * signal scans, captions and Bode curves. Expected values come from a direct transform sum, a
 * pixel-by-pixel count, closed formulas or literal answers. The spectrum tests build on each
 * other: spectrum_db is compared with the definition first and then serves as the reference for
 * SpectrumCalculator. Random inputs use fixed seeds, and the tests share no state, so they can run
 * in any order.
 */
#include "plots/bode_data.h"
#include "analysis/signal_difference.h"
#include "plots/curve_reduction.h"
#include "plots/pixel_rects.h"
#include "plots/figure_text.h"
#include "analysis/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace sorvane {
namespace {

// Straight from the definition, O(n^2): the reference for short signals.
std::vector<double> naive_spectrum_db(const Samples& x)
{
    const std::size_t n = x.size();
    // Only bins below half the sample rate are kept: n = 4 and n = 5 both give bins 0 and 1, and n
    // = 1 gives none.
    std::vector<double> db(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t m = 0; m < n; ++m)
            sum += static_cast<double>(x[m])
                   * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * m)
                                         / static_cast<double>(n));
        // The small addend keeps the logarithm finite for an empty bin: 20 * log10(1e-10) is -200
        // dB.
        db[k] = 20.0 * std::log10(std::abs(sum) + 1e-10);
    }
    return db;
}

// Each call seeds its own generator, so a signal depends on its length and seed alone and not on
// earlier calls.
Samples random_signal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Samples x(n);
    for (float& v : x)
        v = u(rng);
    return x;
}

// Any length, odd or even, gives floor(n/2) bins matching the definition.
TEST(Spectrum, MatchesTheDefinitionForEveryLength)
{
    // The set includes the shortest lengths, powers of two, odd lengths and 243 = 3^5. For n = 1
    // there are no bins, so the size check does all the work.
    for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 16u, 17u, 30u, 243u, 1000u}) {
        const Samples x = random_signal(n, static_cast<unsigned>(n));
        const Samples got = spectrum_db(x);
        const std::vector<double> want = naive_spectrum_db(x);
        ASSERT_EQ(got.size(), n / 2) << "n = " << n;
        for (std::size_t k = 0; k < want.size(); ++k)
            ASSERT_NEAR(got[k], want[k], 1e-4) << "n = " << n << ", first bad bin " << k;
    }
}

// Uses signals whose spectra can be worked out by hand, which also pins the scaling: magnitudes
// are not divided by the signal length.
TEST(Spectrum, KnownAnswers)
{
    const std::size_t n = 1000;
    // A sine of amplitude A centred on bin 50: A * n / 2 there, the guard
    // floor near -200 dB elsewhere.
    Samples sine(n);
    // Exactly 50 periods fit into the 1000 samples, so no energy leaks into neighbouring bins.
    for (std::size_t m = 0; m < n; ++m)
        sine[m] = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * 50.0 * static_cast<double>(m) / static_cast<double>(n)));
    const Samples s = spectrum_db(sine);
    // 0.5 * 1000 / 2 = 250, or about 47.96 dB. The other half of the sine's energy belongs to the
    // mirrored negative frequency, hence the division by 2.
    EXPECT_NEAR(s[50], 20 * std::log10(0.5 * n / 2), 1e-3);
    // The limit is far above -200 dB because rounding the sine to float leaves a small residue in
    // the other bins.
    EXPECT_LT(s[49], -90.0);
    EXPECT_LT(s[200], -90.0);

    // DC: the sum of the samples at bin 0, nothing elsewhere.
    const Samples dc = spectrum_db(Samples(n, 0.25f));
    // 0.25 * 1000 = 250 again, without halving since bin 0 has no mirror. 0.25 is exact in float,
    // which allows the lower limit for the next bin.
    EXPECT_NEAR(dc[0], 20 * std::log10(0.25 * n), 1e-4);
    EXPECT_LT(dc[1], -150.0);

    // A zero signal sits exactly on the guard: -200 dB.
    const Samples zero = spectrum_db(Samples(7, 0.0f));
    ASSERT_EQ(zero.size(), 3u);
    for (const float v : zero)
        EXPECT_FLOAT_EQ(v, -200.0f);
}

// Comparing two SampleBuffer handles asks whether the same result object came back; the loops
// compare the values through the dereferenced buffers.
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
    // The second entry has the same samples as a but lives in a new buffer, so it tests a known
    // length with an unknown signal.
    for (const SampleBuffer& x : {c, make_buffer(*a)}) {
        const SampleBuffer got = calc.magnitudes_db(x);
        const Samples want = spectrum_db(*x);
        ASSERT_EQ(got->size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            ASSERT_FLOAT_EQ((*got)[k], want[k]) << "bin " << k;
    }
    EXPECT_EQ(calc.magnitudes_db(nullptr), nullptr);

    // Two new signals at once (two threads) give the same spectra, and both
    // are remembered.
    const SampleBuffer d = make_buffer(random_signal(1201, 4));
    const SampleBuffer e = make_buffer(random_signal(1201, 5));
    const auto [d_db, e_db] = calc.magnitudes_db(d, e);
    // Each spectrum must belong to its own signal, in argument order, and a later single call must
    // return the very same buffer.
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
    // The lengths stand for a matching plan, a plan for another length and an empty one. A fresh
    // calculator each time keeps one case from helping the next.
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
    // Nothing is transformed here: the check is that a calculator can be destroyed with a prepared
    // plan still unused.
    SpectrumCalculator unused;
    unused.prepare(4096);
}

// Long signals take the single-precision path, one transform at a time; its
// dB values stay within a hundredth of a dB of the double ones, also for the
// bins of a noise floor (below 16-bit quantisation) 80 dB under the tone.
TEST(Spectrum, LongSignalsInSinglePrecisionMatchDouble)
{
    // The added noise has an amplitude of 1e-5, under the 16-bit step of 1/32768, about 3.1e-5.
    // Seeding by index gives each sample its own noise value.
    Samples tone(6000);
    for (std::size_t m = 0; m < tone.size(); ++m)
        tone[m] = 0.9f * static_cast<float>(std::sin(0.3 * static_cast<double>(m)))
                  + 1e-5f * random_signal(1, static_cast<unsigned>(m))[0];
    for (const Samples& signal : {random_signal(5000, 8), tone}) {
        const SampleBuffer a = make_buffer(signal);
        // The reversed copy supplies a second buffer of equal length for the two-signal call.
        const SampleBuffer b = make_buffer(Samples(signal.rbegin(), signal.rend()));
        // Both signal lengths, 5000 and 6000, are above the 1000 given here.
        SpectrumCalculator single(1000);
        single.prepare(signal.size());
        const auto [a_db, b_db] = single.magnitudes_db(a, b);
        for (const auto& [x, got] : {std::pair{a, a_db}, std::pair{b, b_db}}) {
            const Samples want = spectrum_db(*x);
            ASSERT_EQ(got->size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k)
                ASSERT_NEAR((*got)[k], want[k], 0.01) << "bin " << k;
        }
        EXPECT_EQ(single.magnitudes_db(a), a_db);
    }
}

// The differences are taken as absolute values, so opposite signs cannot cancel: 1 + 2 + 0 + 4 =
// 7, and 7 / 4 = 1.75. Empty input has no average and gives NaN.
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
    // The first and last spikes sit one sample inside the ends. Odd indices get +0.9 and the even
    // n - 2 gets -0.9, so both the maximum and the minimum of a column are tested over a
    // background within 0.1.
    const std::size_t spikes[] = {1, 12'345, 700'001, n - 2};
    for (const std::size_t k : spikes)
        y[k] = k % 2 ? 0.9f : -0.9f;

    const std::size_t columns = 800;
    const double dx = 1.0 / 44100;
    // The view spans 1,323,000 / 44100 = 30 seconds, so each of the 800 columns covers about 1654
    // samples.
    const Polyline p = reduce_to_columns(y, 0.0, dx, 0.0, static_cast<double>(n) * dx, columns);
    EXPECT_TRUE(p.reduced);
    // A column may contribute two points at most, its lowest and its highest sample.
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
        // Rounding x / dx recovers the sample index despite floating-point error. With x strictly
        // rising, no sample appears twice and the extremes of a column stay in time order.
        const auto k = static_cast<std::size_t>(std::llround(p.x[i] / dx));
        ASSERT_EQ(p.y[i], static_cast<double>(y[k])) << "point " << i;
        if (i > 0) {
            ASSERT_GT(p.x[i], p.x[i - 1]);
        }
    }
}

TEST(Envelope, ShortOrZoomedCurvesKeepTheirSamplesAndNeighbours)
{
    // Each value equals its index and the spacing is 1, so one expected list serves for both x and
    // y.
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
        // Ten samples at most for 100 columns leave nothing to reduce, so the curve must be passed
        // on as it is.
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
    // A column is 999 / 10 = 99.9 wide, so columns 4 and 5 run from 399.6 to 599.4 and hold only
    // the NaN samples 400 to 599. The others are constant, so their minimum and maximum merge into
    // one point, giving 10 points in all.
    const Polyline p = reduce_to_columns(y, 0.0, 1.0, 0.0, 999.0, 10);
    ASSERT_EQ(p.x.size(), 10u);
    for (std::size_t c = 0; c < 10; ++c)
        EXPECT_EQ(std::isnan(p.y[c]), c == 4 || c == 5) << "column " << c;
}

// The rectangles cover exactly the pixels of the column runs, each once.
TEST(Envelope, ColumnRunsBecomeRectanglesCoveringEachPixelOnce)
{
    std::mt19937 rng(7);
    // One entry per pixel column: the run covers rows from top up to but not including bottom, and
    // equal values mean an empty column.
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
        // Even k gives wide bands and odd k thin ones. With centres from 30 to 50, rows stay
        // between 5 and 75, inside the 80 rows counted below.
        std::uniform_int_distribution<int> half(0, k % 2 == 0 ? 25 : 3);
        for (int c = 0; c < 200; ++c) {
            const int m = centre(rng);
            s.top.push_back(m - half(rng));
            // The + 1 keeps every ordinary run at least one pixel high. In every seventh shape,
            // each thirteenth column is made empty to break the band.
            s.bottom.push_back(k % 7 == 0 && c % 13 == 0 ? s.top.back() : m + half(rng) + 1);
        }
        shapes.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        const auto rects = column_runs_to_rects(s.top, s.bottom);
        // Counts how often each pixel is painted. Access through at() makes a rectangle outside
        // the grid throw instead of writing out of bounds.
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
                // A count of 0 inside a run is a hole, 2 is an overlap, and 1 outside a run is a
                // spill.
                ASSERT_EQ(covered[c][static_cast<std::size_t>(y)], inside ? 1 : 0)
                    << "shape " << i << ", column " << c << ", row " << y;
            }
        // The first five shapes are the fixed ones, so i - 5 is the k that built the band.
        if (i >= 5 && (i - 5) % 2 == 0) {  // wide bands merge into far fewer rectangles than pixels
            EXPECT_LT(rects.size() * 10, pixels) << "shape " << i;
        }
    }
    // The coverage check would also accept two rectangles of width 1, so this one demands that
    // equal neighbouring columns merge.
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
    // The NaN comes long before the largest difference, so a later, larger value must not hide it.
    b[5] = std::nanf("");
    EXPECT_TRUE(std::isnan(max_abs_difference(a, b)));

    // NaN and infinity are both skipped, leaving -2 and 3. Without any finite value, found is
    // false.
    const ValueRange r = finite_range(Samples{3.0f, std::nanf(""), -2.0f, INFINITY});
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.lo, -2.0);
    EXPECT_EQ(r.hi, 3.0);
    EXPECT_FALSE(finite_range(Samples{std::nanf("")}).found);
}

// The first two cases straddle the limit for the subsampling line: 100,000 samples go without it
// and 100,001 get it, while both durations print as 12.50. The noise text is passed each time but
// must show only when noise is set.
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

// Pins the rounding too: 12.25 is exact in binary, and the tie goes to the even digit, giving
// 12.2.
TEST(FigureText, TitlesAndNotes)
{
    EXPECT_EQ(waveform_title(30.0, false, ""),
              "Complete Audio Waveform (Duration: 30.00s) - CLEAN AUDIO\n"
              "Full-length comparison of original vs filtered audio");
    EXPECT_EQ(waveform_title(2.345, true, "Level: -40.0 dB (≈39.1 dB SNR)"),
              "Complete Audio Waveform (Duration: 2.35s) - WITH NOISE (Level: -40.0 dB (≈39.1 dB SNR))\n"
              "Full-length comparison of original vs filtered audio");
    EXPECT_EQ(spectrum_change_note(-3.04, false, "x"), "Avg. spectral change: -3.0 dB");
    EXPECT_EQ(spectrum_change_note(12.25, true, "SNR: 10.0 dB"),
              "Avg. spectral change: 12.2 dB\n(Audio includes noise: SNR: 10.0 dB)");
    EXPECT_EQ(spectrum_noise_note("SNR: 5.0 dB"), "Audio includes Gaussian noise (SNR: 5.0 dB)");
    EXPECT_EQ(max_difference_note(0.12345), "Max difference: 0.123");
}

// The filter is 1 / (s + 1), whose magnitude 1 / sqrt(1 + w^2) and phase -atan(w) are known in
// closed form. The grid has 1000 logarithmically spaced points from 0.01 Hz to half the sample
// rate.
TEST(BodeData, FirstOrderLowPass)
{
    const BodeData d = bode_data({{1}, {1, 1}}, 44100);
    ASSERT_EQ(d.f_hz.size(), 1000u);
    EXPECT_DOUBLE_EQ(d.f_hz.front(), 0.01);
    EXPECT_NEAR(d.f_hz[1], 0.010147, 1e-6);
    EXPECT_NEAR(d.f_hz.back(), 22050.0, 1e-6);
    for (std::size_t i = 0; i < d.f_hz.size(); ++i) {
        const double w = 2 * std::numbers::pi * d.f_hz[i];
        // The expected value needs the same 1e-10 guard: at the top of the grid it is no longer
        // negligible against the 1e-9 tolerance.
        ASSERT_NEAR(d.magnitude_db[i], 20 * std::log10(1 / std::sqrt(1 + w * w) + 1e-10), 1e-9)
            << "first bad index " << i;
        ASSERT_NEAR(d.phase_deg[i], -std::atan(w) * 180 / std::numbers::pi, 1e-9)
            << "first bad index " << i;
    }
    EXPECT_NEAR(d.magnitude_db.front(), -0.017, 1e-3);
    EXPECT_NEAR(d.magnitude_db.back(), -102.8, 0.05);
}

// For 1 / (s^3 + 2s^2 + 2s + 1) the imaginary part of the denominator, 2w - w^3, vanishes at w =
// sqrt(2), or about 0.225 Hz. There the phase passes -180 degrees and reappears near +180, the
// single jump expected here.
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
    // The same start, rate and point count as bode_data uses, so index 500 is one of its own
    // frequencies.
    const std::vector<double> grid = log_frequency_grid(0.01, 8000, 1000);
    const double w = 2 * std::numbers::pi * grid[500];
    // The denominator s^2 + w^2 becomes -w^2 + w^2 = 0 at s = jw. This needs w to match the
    // plotted point exactly, so it is computed from the grid value and not typed in.
    const BodeData d = bode_data({{1}, {1, 0, w * w}}, 8000);
    std::size_t gaps = 0;
    for (std::size_t i = 0; i < d.f_hz.size(); ++i) {
        const bool gap = std::isnan(d.magnitude_db[i]);
        // Magnitude and phase must break at the same point, or one curve would show a value where
        // the other has none.
        EXPECT_EQ(gap, std::isnan(d.phase_deg[i]));
        gaps += gap ? 1 : 0;
        if (i != 500) {
            EXPECT_FALSE(gap) << "index " << i;
        }
    }
    EXPECT_EQ(gaps, 1u);
    // A zero on the grid shows at the guard floor instead.
    const BodeData z = bode_data({{1, 0, w * w}, {1, 1, 1}}, 8000);
    // Here the numerator is 0 while the denominator is not, so only the guard remains: 20 *
    // log10(1e-10) = -200 dB.
    EXPECT_NEAR(z.magnitude_db[500], -200.0, 1e-6);
}

}  // namespace
}  // namespace sorvane
