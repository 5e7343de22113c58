/*
 * Checks the step from an analog H(s) to a running digital filter in two halves: the bilinear
 * transform that yields b and a, and the recursion that filters samples with them. Cases read from
 * a reference file carry H(s), the expected coefficients and the expected output, so each half is
 * compared with stored numbers without relying on the other. Closed forms worked out by hand, a
 * notch evaluated on the unit circle and a table of refused inputs cover what the file does not.
 */
#include "base/error.h"
#include "dsp/digital_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// One H(s) of tests/data/filter_reference.txt with scipy's results.
struct Reference {
    std::string name;
    double sample_rate = 0.0;
    double design_freq = 0.0;
    AnalogFilter analog;
    DigitalFilter digital;
    // Expected output for reference_input of the same length; the input itself is not stored, so
    // the two must stay in step.
    std::vector<double> y;
};

// Reads one keyed line at a time into current, which "case" resets and "end" appends; a case
// without its "end" is dropped. A file that cannot be opened gives an empty list, not an error, so
// the caller has to check for that.
std::vector<Reference> load_references()
{
    std::ifstream in(std::string(SORVANE_TEST_DATA_DIR) + "/filter_reference.txt");
    std::vector<Reference> out;
    std::string line;
    Reference current;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        std::vector<double> values;
        if (key == "case") {
            current = Reference{};
            fields >> current.name;
            continue;
        }
        if (key == "end") {
            out.push_back(current);
            continue;
        }
        for (double v; fields >> v;)
            values.push_back(v);
        if (key == "fs") current.sample_rate = values.at(0);
        else if (key == "fd") current.design_freq = values.at(0);
        else if (key == "num") current.analog.num = values;
        else if (key == "den") current.analog.den = values;
        else if (key == "b") current.digital.b = values;
        else if (key == "a") current.digital.a = values;
        else if (key == "y") current.y = values;
    }
    return out;
}

// The input the reference script filters; exact in binary.
std::vector<double> reference_input(std::size_t length)
{
    std::vector<double> x(length);
    // The remainder runs from 0 to 2000, so samples lie in -1 to 1: n = 0 gives -1, and n = 1
    // gives 1916 - 1000 = 916, hence 0.916. The cast to a signed type must come before the
    // subtraction, or small remainders would wrap round.
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<double>(static_cast<long>((n * 7919) % 2001) - 1000) / 1000.0;
    return x;
}

// Compares element by element, relative to the largest magnitude of the
// expected array (values near zero are judged against the array's scale),
// and names the first index out of tolerance.
void expect_close(const std::vector<double>& got, const std::vector<double>& expected, double tolerance,
                  const std::string& what)
{
    ASSERT_EQ(got.size(), expected.size()) << what;
    double scale = 0.0;
    for (double v : expected)
        scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Written as a negated <= so that a NaN, which fails every comparison, counts as out of
        // tolerance. If the expected values are all zero the scale is 0 and only exact zeros pass.
        if (!(std::fabs(got[i] - expected[i]) <= tolerance * scale)) {
            ADD_FAILURE() << what << ": first bad index " << i << ", got " << got[i] << ", expected "
                          << expected[i] << " (scale " << scale << ")";
            return;
        }
    }
}

TEST(Bilinear, MatchesScipyForEveryReferenceFilter)
{
    const auto references = load_references();
    ASSERT_FALSE(references.empty()) << "tests/data/filter_reference.txt missing or empty";
    for (const auto& ref : references) {
        const double k = bilinear_constant(ref.sample_rate, ref.design_freq);
        const DigitalFilter digital = bilinear(ref.analog, k);
        expect_close(digital.b, ref.digital.b, 1e-9, ref.name + " b");
        expect_close(digital.a, ref.digital.a, 1e-9, ref.name + " a");
    }
}

TEST(FilterSignal, MatchesScipyLfilterForEveryReferenceFilter)
{
    for (const auto& ref : load_references()) {
        const auto x = reference_input(ref.y.size());
        // Filters with the stored coefficients, not with those of bilinear(), so an error in the
        // transform cannot show up here.
        expect_close(filter_signal(ref.digital, std::span<const double>(x)), ref.y, 1e-9, ref.name + " y");
        // The float overload widens each sample and must give the same
        // result for an input that floats hold exactly.
        std::vector<float> xf(x.size());
        // Holds the floats widened again, so both overloads receive identical numbers and their
        // outputs can be compared exactly.
        std::vector<double> x_rounded(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            xf[i] = static_cast<float>(x[i]);
            x_rounded[i] = static_cast<double>(xf[i]);
        }
        EXPECT_EQ(filter_signal(ref.digital, std::span<const float>(xf)),
                  filter_signal(ref.digital, std::span<const double>(x_rounded)))
            << ref.name;
    }
}

TEST(Bilinear, FirstOrderLowpassClosedForm)
{
    // H(s) = 1/(s + 1). Putting s = k(1 - 1/z)/(1 + 1/z) gives (1 + 1/z) / ((k + 1) + (1 - k)/z);
    // dividing by k + 1 = 16001 makes a[0] equal 1.
    const AnalogFilter h{{1.0}, {1.0, 1.0}};
    // Plain Tustin, k = 2 / T: b = [1/16001, 1/16001], a = [1, -15999/16001].
    const DigitalFilter plain = bilinear(h, 16000.0);
    expect_close(plain.b, {1.0 / 16001.0, 1.0 / 16001.0}, 1e-14, "plain b");
    expect_close(plain.a, {1.0, -15999.0 / 16001.0}, 1e-14, "plain a");
    // Pre-warped at 1 Hz, k differs from 2/T by (pi/fs)^2/3 = 5.1e-8 relative.
    const double k = bilinear_constant(8000.0, 1.0);
    EXPECT_NEAR(k / 16000.0 - 1.0, -std::pow(std::numbers::pi / 8000.0, 2) / 3.0, 1e-12);
    const DigitalFilter warped = bilinear(h, k);
    // The tolerance is looser than for the plain case because k itself has moved by 5.1e-8, and b
    // moves by nearly the same proportion.
    expect_close(warped.b, {1.0 / 16001.0, 1.0 / 16001.0}, 1e-7, "warped b");
    expect_close(warped.a, {1.0, -15999.0 / 16001.0}, 1e-7, "warped a");
}

std::complex<double> digital_response(const DigitalFilter& f, double w_rad_per_sample)
{
    // Evaluates the filter on the unit circle, z = exp(jw). The loop runs over b and indexes a
    // alongside it, so both must have the same length.
    const std::complex<double> z_inv = std::polar(1.0, -w_rad_per_sample);
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;
    for (std::size_t i = 0; i < f.b.size(); ++i) {
        num += f.b[i] * power;
        den += f.a[i] * power;
        power *= z_inv;
    }
    return num / den;
}

TEST(Bilinear, PrewarpPutsTheNotchExactlyAtTheDesignFrequency)
{
    const double fs = 8000.0;
    for (double f_notch : {50.0, 1000.0, 3000.0}) {
        const double w0 = 2.0 * std::numbers::pi * f_notch;
        // The zeros lie at s = +-j w0, so the gain there is exactly zero; the damping term w0 / 5
        // gives a Q of 5.
        const AnalogFilter notch{{1.0, 0.0, w0 * w0}, {1.0, w0 / 5.0, w0 * w0}};
        const double w_digital = 2.0 * std::numbers::pi * f_notch / fs;
        const DigitalFilter warped = bilinear(notch, bilinear_constant(fs, f_notch));
        EXPECT_LT(std::abs(digital_response(warped, w_digital)), 1e-9) << f_notch << " Hz";
        // Plain Tustin compresses frequencies: its notch sits below f_notch,
        // so at f_notch the gain is clearly not zero.
        const DigitalFilter plain = bilinear(notch, 2.0 * fs);
        // The bound is tightest at 50 Hz: the notch is displaced by about 1.3e-4 of its frequency,
        // and a Q of 5 turns that into a gain near 1.3e-3.
        EXPECT_GT(std::abs(digital_response(plain, w_digital)), 1e-3) << f_notch << " Hz";
    }
}

TEST(Bilinear, RejectsWhatHasNoDigitalCounterpart)
{
    struct Case {
        const char* name;
        AnalogFilter h;
        const char* message_part;
    };
    // With k = 16000, -16000.01 puts the pole 6.3e-7 away in relative terms, inside the 1e-6
    // limit. In the second case the leading zeros of the denominator leave the constant 3, of
    // lower degree than the numerator.
    const Case cases[] = {
        {"improper", {{1.0, 0.0, 0.0}, {1.0, 1.0}}, "improper"},
        {"improper after dropping zeros", {{1.0, 0.0}, {0.0, 0.0, 3.0}}, "improper"},
        {"pole at k", {{1.0}, {1.0, -16000.0}}, "pole at s = 16000.0"},
        {"pole within 1e-6 of k", {{1.0}, {1.0, -16000.01}}, "pole at s"},
        {"zero denominator", {{1.0}, {0.0, 0.0}}, "denominator"},
    };
    for (const auto& c : cases) {
        try {
            (void)bilinear(c.h, 16000.0);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    // A pole near, but not at, k is a valid (unstable) filter.
    EXPECT_NO_THROW((void)bilinear({{1.0}, {1.0, -16100.0}}, 16000.0));
}

TEST(FilterSignal, ImpulseResponseOfSecondOrderSection)
{
    // b = [1, 0, 0], a = [1, -2r cos(t), r^2]: h[n] = r^n sin((n+1)t) / sin(t).
    const double r = 0.9, t = 0.3;
    // The poles are r exp(+-jt) with r below 1, so the response rings and dies away. By the
    // formula h[0] = 1 and h[1] = 2r cos(t), about 1.72, which is also what the recursion gives by
    // hand.
    const DigitalFilter f{{1.0, 0.0, 0.0}, {1.0, -2.0 * r * std::cos(t), r * r}};
    std::vector<double> impulse(50, 0.0);
    impulse[0] = 1.0;
    const auto h = filter_signal(f, std::span<const double>(impulse));
    std::vector<double> expected(impulse.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
        expected[n] = std::pow(r, static_cast<double>(n)) * std::sin((static_cast<double>(n) + 1) * t) / std::sin(t);
    expect_close(h, expected, 1e-12, "second order impulse response");
}

}  // namespace
}  // namespace sorvane
