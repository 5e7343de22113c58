// The short-time transform against scipy.signal.spectrogram
// (tests/data/spectrogram_reference.txt, tools/make_spectrogram_reference.py),
// its known answers, the choice of columns for a view, the frequency
// mapping of the picture and the readout.
#include "base/error.h"
#include "base/sample_buffer.h"
#include "dsp/spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// One column of the expected result: its position in the computed spectrogram, its time, and the
// levels of every step-th bin only, so db is shorter than a real column.
struct ReferenceColumn {
    std::size_t index = 0;
    double time_s = 0.0;
    std::vector<double> db;
};

// One case of the reference file. The fields columns and bins give the full expected shape, while
// checked holds just the columns whose values were stored; step is the distance in bins between
// two stored levels.
struct Reference {
    std::string name;
    SpectrogramSettings settings;
    int sample_rate = 0;
    std::size_t length = 0;
    std::size_t columns = 0;
    std::size_t bins = 0;
    std::size_t step = 1;
    std::vector<ReferenceColumn> checked;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const Reference& r, std::ostream* out) { *out << r.name; }

// Reads the file line by line, the first word choosing how the rest is parsed. A case is built up
// in current and stored at its "end" line. If the file cannot be opened, the loop never runs and
// the list is empty.
std::vector<Reference> load_references()
{
    std::ifstream in(std::string(SORVANE_TEST_DATA_DIR) + "/spectrogram_reference.txt");
    std::vector<Reference> out;
    Reference current;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "case") {
            // A fresh record for each case, or the checked columns of the previous one would carry
            // over.
            current = Reference{};
            fields >> current.name;
        } else if (key == "settings") {
            // The fields are positional: the Kaiser beta is read for every window, also for those
            // that do not use it.
            std::string window;
            std::string scaling;
            fields >> window >> current.settings.window.kaiser_beta >> current.settings.size >>
                current.settings.overlap_percent >> scaling >> current.sample_rate >> current.length;
            // An unknown name makes value() throw, so a misspelt window or scaling cannot silently
            // run with the default settings.
            current.settings.window.kind = window_from_name(window).value();
            current.settings.scaling = scaling_from_name(scaling).value();
        } else if (key == "columns") {
            // The numbers are separated by label words, which are read into word and dropped.
            std::string word;
            fields >> current.columns >> word >> current.bins >> word >> current.step;
        } else if (key == "column") {
            ReferenceColumn column;
            fields >> column.index >> column.time_s;
            // Stored before its levels are known: the "db" line that follows appends to the last
            // column, so it must come after a "column" line.
            current.checked.push_back(column);
        } else if (key == "db") {
            for (double v; fields >> v;)
                current.checked.back().db.push_back(v);
        } else if (key == "end") {
            out.push_back(current);
        }
    }
    return out;
}

// A sine between bins, a repeatable noise-like sequence and a constant offset. The reference
// levels hold for exactly this signal, so any change here needs a new reference file. The peak
// stays within 0.6 + 0.3 + 0.05 = 0.95.
Samples reference_signal(int fs, std::size_t length)
{
    Samples x(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double nd = static_cast<double>(n);
        // The remainder is cast to a signed type before 1000 is subtracted; unsigned, it would
        // wrap below zero. For n = 1, 7919 % 2001 = 1916, which gives 916 and adds 0.3 * 0.916 =
        // 0.2748.
        const double v = 0.6 * std::sin(2.0 * std::numbers::pi * 1000.5 * nd / fs) +
                         0.3 * static_cast<double>(static_cast<long>((n * 7919) % 2001) - 1000) / 1000.0 + 0.05;
        x[n] = static_cast<float>(v);
    }
    return x;
}

class SpectrogramReference : public ::testing::TestWithParam<Reference> {};

TEST_P(SpectrogramReference, ColumnsMatchScipyWithinATenthOfADecibel)
{
    const Reference& r = GetParam();
    // Without stored columns the loop below would check nothing and the test would pass.
    ASSERT_FALSE(r.checked.empty());
    const Samples x = reference_signal(r.sample_rate, r.length);
    const Spectrogram s = compute_spectrogram(x, r.sample_rate, r.settings);
    // The shape is asserted first because the indices below come from the file and would otherwise
    // run past the end of the result.
    ASSERT_EQ(s.columns(), r.columns);
    ASSERT_EQ(s.bins, r.bins);
    for (const ReferenceColumn& column : r.checked) {
        EXPECT_NEAR(s.times_s[column.index], column.time_s, 1e-12) << "column " << column.index;
        for (std::size_t i = 0; i < column.db.size(); ++i) {
            const double expected = column.db[i];
            // Stored value i belongs to bin i * step: with a step of 4, the third value is
            // compared with bin 8.
            const double actual = s.at(column.index, i * r.step);
            ASSERT_NEAR(actual, expected, 0.1)
                << "first bad bin " << i * r.step << " of column " << column.index;
        }
    }
}

// The case name becomes part of the test name, so names in the file must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scipy, SpectrogramReference, ::testing::ValuesIn(load_references()),
                         [](const ::testing::TestParamInfo<Reference>& case_info) { return case_info.param.name; });

Samples sine(double f_hz, double amplitude, int fs, std::size_t length)
{
    Samples x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * f_hz * static_cast<double>(n) / fs));
    return x;
}

TEST(SpectrogramKnownAnswers, SineOnABinReadsHalfItsAmplitudeInMagnitudeScaling)
{
    // 1 kHz at 64 kHz with 1024 points: bin 16 exactly. |X| / sum w = A / 2.
    SpectrogramSettings settings;
    settings.size = 1024;
    settings.scaling = SpectrogramScaling::magnitude;
    for (const WindowKind kind : {WindowKind::hann, WindowKind::hamming, WindowKind::blackman, WindowKind::kaiser,
                                  WindowKind::rectangular}) {
        settings.window.kind = kind;
        const Spectrogram s = compute_spectrogram(sine(1000.0, 0.5, 64000, 8192), 64000, settings);
        ASSERT_GT(s.columns(), 0u);
        // The sine has 16 whole cycles in 1024 samples, so the level is the same wherever a column
        // starts: 20 log10(0.25) = -12.04 dB.
        for (std::size_t c = 0; c < s.columns(); ++c)
            EXPECT_NEAR(s.at(c, 16), 20.0 * std::log10(0.25), 1e-3) << window_name(kind) << " column " << c;
    }
}

TEST(SpectrogramKnownAnswers, WhiteNoiseDensityIsTheSameForEverySize)
{
    // Variance 1/12 spread over fs/2: density (1/12) / (fs/2) per Hz, one-sided.
    Samples x(1 << 18);
    // A linear congruential generator with a fixed seed, wrapping modulo 2^32, gives the same
    // noise on every run. Dividing by 2^32 and subtracting 0.5 makes it uniform in [-0.5, 0.5),
    // hence the variance of 1/12.
    std::uint32_t state = 12345;
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<double>(state) / 4294967296.0 - 0.5);
    }
    const int fs = 16000;
    // (1/12) / 8000 = 1.04e-5, or about -49.8 dB.
    const double expected = 10.0 * std::log10((1.0 / 12.0) / (fs / 2.0));
    for (const std::size_t size : {std::size_t{64}, std::size_t{1024}, std::size_t{8192}}) {
        SpectrogramSettings settings;
        settings.size = size;
        const Spectrogram s = compute_spectrogram(x, fs, settings);
        double power = 0.0;
        std::size_t count = 0;
        for (std::size_t c = 0; c < s.columns(); ++c) {
            // The first and last bins, 0 Hz and fs/2, have no mirror image to be folded in, so
            // they do not follow the one-sided density and are left out.
            for (std::size_t k = 1; k + 1 < s.bins; ++k) {
                // Powers are averaged, not decibels: the mean of the decibel values of noise lies
                // below the decibel value of its mean power.
                power += std::pow(10.0, s.at(c, k) / 10.0);
                ++count;
            }
        }
        EXPECT_NEAR(10.0 * std::log10(power / static_cast<double>(count)), expected, 0.1) << "size " << size;
    }
}

TEST(SpectrogramKnownAnswers, SilenceIsAtTheFloorAndAShortSignalHasNoColumns)
{
    SpectrogramSettings settings;
    settings.size = 256;
    const Spectrogram silent = compute_spectrogram(Samples(1000, 0.0f), 8000, settings);
    ASSERT_GT(silent.columns(), 0u);
    // The maximum at the floor shows that no bin of any column lies above it.
    EXPECT_FLOAT_EQ(*std::max_element(silent.db.begin(), silent.db.end()), -200.0f);
    // Only whole windows count and nothing is padded: 255 samples are one short of a column, 256
    // give exactly one.
    EXPECT_EQ(compute_spectrogram(Samples(255, 0.1f), 8000, settings).columns(), 0u);
    EXPECT_EQ(compute_spectrogram(Samples(256, 0.1f), 8000, settings).columns(), 1u);
}

TEST(SpectrogramSettingsCheck, RefusesOutOfRangeValuesNamingThem)
{
    struct Case {
        const char* name;
        SpectrogramSettings settings;
        const char* words;
    };
    SpectrogramSettings small;
    small.size = 63;
    SpectrogramSettings large;
    large.size = 32769;
    SpectrogramSettings overlap;
    overlap.overlap_percent = 90.5;
    SpectrogramSettings negative;
    negative.overlap_percent = -1.0;
    SpectrogramSettings beta;
    beta.window = {WindowKind::kaiser, -2.0};
    // Each case breaks a single setting, and the message must contain the words that tell the user
    // which range or value was refused.
    for (const Case& c : {Case{"size 63", small, "from 64 to 32768"}, Case{"size 32769", large, "from 64 to 32768"},
                          Case{"overlap 90.5", overlap, "from 0 to 90"}, Case{"overlap -1", negative, "from 0 to 90"},
                          Case{"beta -2", beta, "beta"}}) {
        try {
            check_spectrogram_settings(c.settings);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // Both limits are themselves allowed. The overlap is rounded, not cut off: 57 samples instead
    // of 58 would give a hop of 7.
    SpectrogramSettings edges;
    edges.size = 64;
    edges.overlap_percent = 90.0;
    EXPECT_NO_THROW(check_spectrogram_settings(edges));
    EXPECT_EQ(spectrogram_hop(edges), 6u);   // 64 - round(57.6)
}

TEST(SpectrogramView, ABudgetTakesExactColumnsSpreadOverTheRange)
{
    const int fs = 8000;
    const Samples x = reference_signal(fs, 80000);   // 10 s
    SpectrogramSettings settings;
    settings.size = 512;
    settings.overlap_percent = 50.0;
    const Spectrogram full = compute_spectrogram(x, fs, settings);

    // From 2 s to 6 s with at most 20 columns.
    const SpectrogramView view{2.0, 6.0, 20};
    const Spectrogram part = compute_spectrogram(x, fs, settings, view, 3);
    ASSERT_EQ(part.columns(), 20u);
    EXPECT_GE(part.times_s.front(), 2.0);
    EXPECT_LE(part.times_s.back(), 6.0);
    // The hop is 256 samples or 32 ms. The nearest centres inside the range are 63 * 0.032 = 2.016
    // s and 187 * 0.032 = 5.984 s, each less than one hop from its end.
    EXPECT_LT(part.times_s.front(), 2.0 + 256.0 / fs);   // the first column in the range
    EXPECT_GT(part.times_s.back(), 6.0 - 256.0 / fs);    // and the last
    for (std::size_t c = 0; c < part.columns(); ++c) {
        // frames holds the column's number in the full spectrogram, which ties a thinned view back
        // to it. The levels must be equal bit for bit: columns are picked out, not averaged or
        // interpolated.
        const std::size_t k = part.frames[c];
        ASSERT_NEAR(part.times_s[c], full.times_s[k], 1e-12);
        for (std::size_t b = 0; b < part.bins; ++b)
            ASSERT_EQ(part.at(c, b), full.at(k, b)) << "column " << c << " bin " << b;
    }

    // No budget: every column of the range; a range outside the signal: none.
    const Spectrogram all = compute_spectrogram(x, fs, settings, SpectrogramView{2.0, 6.0, 0});
    // Multiples 63 to 187 of 32 ms, both included, make 125.
    EXPECT_EQ(all.columns(), 125u);   // centres 32 ms + k * 32 ms within [2, 6]
    EXPECT_EQ(compute_spectrogram(x, fs, settings, SpectrogramView{11.0, 12.0, 0}).columns(), 0u);
}

TEST(SpectrogramImageMapping, ALineNarrowerThanARowStaysAndLogRowsInterpolate)
{
    // One loud bin (k = 100 of 513) among quiet ones.
    Spectrogram s;
    s.sample_rate = 1024;
    // 1024 points at 1024 Hz make bins 1 Hz wide, so a bin's number is also its frequency.
    s.settings.size = 1024;
    s.bins = 513;
    s.bin_hz = 1.0;
    s.times_s = {0.5, 1.0};
    s.frames = {0, 1};
    // Levels lie column after column: bin k of column c is at c * bins + k.
    s.db.assign(2 * s.bins, -100.0f);
    s.db[100] = -10.0f;
    s.db[s.bins + 100] = -10.0f;
    for (std::size_t k = 0; k < s.bins; ++k)
        s.db[s.bins + k] = static_cast<float>(k) * -0.1f;   // column 1: a ramp

    // 65 rows from 0 to 512 Hz are 8 Hz apart, with rows at 96 and 104 Hz. Reading only the bin at
    // each row would miss the line at 100 Hz; it must appear, and in one row only.
    const SpectrogramImage linear = spectrogram_image(s, FrequencyScale::linear, 0.0, 512.0, 65);
    ASSERT_EQ(linear.values.size(), 2u * 65u);
    EXPECT_FLOAT_EQ(*std::max_element(linear.values.begin(), linear.values.begin() + 65), -10.0f);
    EXPECT_EQ(std::count(linear.values.begin(), linear.values.begin() + 65, -10.0f), 1);

    // Log rows at 1.5, 3 and 6 Hz: the first band, 1.06 .. 2.12 Hz, holds
    // no whole bin and is interpolated; the others take their loudest bin.
    const SpectrogramImage log = spectrogram_image(s, FrequencyScale::logarithmic, 1.5, 6.0, 3);
    // Column 1 starts at index 3, after the three rows of column 0. At 1.5 Hz the ramp is halfway
    // between -0.1 and -0.2. The row at 3 Hz covers 2.12 to 4.24 Hz and takes bin 3; the row at 6
    // Hz starts at 4.24 Hz and takes bin 5, at -0.5, rather than its own bin 6.
    EXPECT_NEAR(log.values[3 + 0], -0.15f, 1e-6);
    EXPECT_NEAR(log.values[3 + 1], -0.3f, 1e-6);
    EXPECT_NEAR(log.values[3 + 2], -0.5f, 1e-6);

    // Mel rows: the axis maps back to Hz.
    EXPECT_NEAR(axis_to_frequency(FrequencyScale::mel, frequency_to_axis(FrequencyScale::mel, 1234.0)), 1234.0, 1e-9);
    EXPECT_NEAR(hz_to_mel(1000.0), 999.99, 0.01);
}

TEST(SpectrogramReadout, NearestColumnAndBinWithinTheEdges)
{
    Spectrogram s;
    s.sample_rate = 1000;
    s.settings.size = 100;
    s.bins = 51;
    s.bin_hz = 10.0;
    s.times_s = {0.05, 0.10, 0.15};
    s.frames = {0, 1, 2};
    s.db.resize(3 * 51);
    // Each cell holds its own index, so the level read back shows which column and bin were
    // chosen.
    for (std::size_t i = 0; i < s.db.size(); ++i)
        s.db[i] = static_cast<float>(i);

    // Columns are 0.05 s apart, so the switch from the second to the third lies at 0.125 s: 0.124
    // reads 0.10 and 0.126 reads 0.15. 33 Hz goes to bin 3.
    const auto p = spectrogram_point(s, 0.124, 33.0);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->time_s, 0.10);
    EXPECT_DOUBLE_EQ(p->frequency_hz, 30.0);
    EXPECT_DOUBLE_EQ(p->db, 51.0 + 3.0);
    EXPECT_DOUBLE_EQ(spectrogram_point(s, 0.126, 500.0)->db, 2.0 * 51.0 + 50.0);
    // The last column reaches to 0.15 + 0.025 = 0.175 s, and the last bin to 500 + 5 = 505 Hz.
    EXPECT_FALSE(spectrogram_point(s, 0.2, 10.0));     // beyond half a column after the last
    EXPECT_FALSE(spectrogram_point(s, 0.1, 506.0));    // beyond half a bin above fs/2
    EXPECT_FALSE(spectrogram_point(s, std::nan(""), 10.0));
    EXPECT_FALSE(spectrogram_point(Spectrogram{}, 0.1, 10.0));
}

// The reference loader also looks up windows and scalings by these names, so renaming one breaks
// the data file as well.
TEST(SpectrogramNames, EveryNameReadsBack)
{
    for (const WindowKind kind : {WindowKind::hann, WindowKind::hamming, WindowKind::blackman, WindowKind::kaiser,
                                  WindowKind::rectangular})
        EXPECT_EQ(window_from_name(window_name(kind)), kind);
    for (const FrequencyScale scale : {FrequencyScale::linear, FrequencyScale::logarithmic, FrequencyScale::mel})
        EXPECT_EQ(frequency_scale_from_name(frequency_scale_name(scale)), scale);
    for (const SpectrogramScaling scaling :
         {SpectrogramScaling::power_spectral_density, SpectrogramScaling::magnitude})
        EXPECT_EQ(scaling_from_name(scaling_name(scaling)), scaling);
    // Lookup is case-sensitive, and an unknown name gives an empty result.
    EXPECT_FALSE(window_from_name("Hann"));
    EXPECT_FALSE(scaling_from_name("density"));
}

}  // namespace
}  // namespace sorvane
