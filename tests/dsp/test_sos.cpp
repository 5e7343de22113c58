// The cascade of second-order sections against scipy.signal
// (tests/data/sos_reference.txt, tools/make_sos_reference.py): the
// bilinear transform root by root, the pairing of zpk2sos, sosfilt, sosfreqz,
// and the whole application path from typed coefficients to the 16-bit
// output.
#include "base/error.h"
#include "dsp/digital_filter.h"
#include "dsp/filter_application.h"
#include "dsp/sos.h"
#include "dsp/stability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

struct Reference {
    std::string name;
    double sample_rate = 0.0;
    double design_freq = 0.0;
    AnalogFilter analog;
    Zpk analog_zpk;
    Zpk digital_zpk;
    SosFilter sos;
    double peak = 0.0;
    std::vector<double> y;  // every y_step-th output sample
    std::vector<double> f_hz;
    std::vector<Complex> h;
};

constexpr std::size_t input_length = 3000;
constexpr std::size_t y_step = 50;

std::vector<Complex> pairs(const std::vector<double>& v)
{
    std::vector<Complex> out;
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
        out.emplace_back(v[i], v[i + 1]);
    return out;
}

std::vector<Reference> load_references()
{
    std::ifstream in(std::string(SORVANE_TEST_DATA_DIR) + "/sos_reference.txt");
    std::vector<Reference> out;
    Reference current;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "case") {
            current = Reference{};
            fields >> current.name;
            continue;
        }
        if (key == "end") {
            out.push_back(current);
            continue;
        }
        std::vector<double> v;
        for (double value; fields >> value;)
            v.push_back(value);
        if (key == "fs") current.sample_rate = v.at(0);
        else if (key == "fd") current.design_freq = v.at(0);
        else if (key == "num") current.analog.num = v;
        else if (key == "den") current.analog.den = v;
        else if (key == "az") current.analog_zpk.zeros = pairs(v);
        else if (key == "ap") current.analog_zpk.poles = pairs(v);
        else if (key == "ak") current.analog_zpk.gain = v.at(0);
        else if (key == "dz") current.digital_zpk.zeros = pairs(v);
        else if (key == "dp") current.digital_zpk.poles = pairs(v);
        else if (key == "dk") current.digital_zpk.gain = v.at(0);
        else if (key == "sos") current.sos.sections.push_back({{v.at(0), v.at(1), v.at(2)}, {v.at(3), v.at(4), v.at(5)}});
        else if (key == "peak") current.peak = v.at(0);
        else if (key == "y") current.y = v;
        else if (key == "f") current.f_hz = v;
        else if (key == "h") current.h = pairs(v);
    }
    return out;
}

Samples test_input()
{
    Samples x(input_length);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(static_cast<double>(static_cast<long>((n * 7919) % 2001) - 1000) / 1000.0);
    return x;
}

void PrintTo(const Reference& r, std::ostream* out) { *out << r.name; }

// Each expected root matched to the nearest unused computed one.
void expect_same_roots(const std::vector<Complex>& expected, std::vector<Complex> actual, double tolerance,
                       const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (const Complex& e : expected) {
        const auto nearest = std::min_element(actual.begin(), actual.end(), [&](Complex a, Complex b) {
            return std::abs(a - e) < std::abs(b - e);
        });
        EXPECT_LE(std::abs(*nearest - e), tolerance * std::max(1.0, std::abs(e)))
            << what << " root " << e << " nearest " << *nearest;
        actual.erase(nearest);
    }
}

double largest(const SosSection& s)
{
    double out = 0.0;
    for (double v : s.b)
        out = std::max(out, std::abs(v));
    for (double v : s.a)
        out = std::max(out, std::abs(v));
    return out;
}

class SosReference : public testing::TestWithParam<Reference> {};

TEST_P(SosReference, BilinearRootByRootMatchesBilinearZpk)
{
    const Reference& r = GetParam();
    const double k = bilinear_constant(r.sample_rate, r.design_freq);
    const Zpk digital = bilinear_zpk(r.analog_zpk, k);
    expect_same_roots(r.digital_zpk.zeros, digital.zeros, 1e-12, "zero");
    expect_same_roots(r.digital_zpk.poles, digital.poles, 1e-12, "pole");
    EXPECT_NEAR(digital.gain, r.digital_zpk.gain, 1e-12 * std::abs(r.digital_zpk.gain));
}

// Given scipy's digital roots, the sections are scipy's: same pairing, same
// order, same coefficients up to rounding.
TEST_P(SosReference, PairingMatchesZpk2sos)
{
    const Reference& r = GetParam();
    const SosFilter sos = zpk2sos(r.digital_zpk);
    ASSERT_EQ(sos.sections.size(), r.sos.sections.size());
    for (std::size_t i = 0; i < sos.sections.size(); ++i) {
        const SosSection& want = r.sos.sections[i];
        const SosSection& got = sos.sections[i];
        const double scale = largest(want);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(got.b[j], want.b[j], 1e-12 * scale) << "section " << i << " b" << j;
            EXPECT_NEAR(got.a[j], want.a[j], 1e-12 * scale) << "section " << i << " a" << j;
        }
    }
}

TEST_P(SosReference, CascadeMatchesSosfiltAndSosfreqz)
{
    const Reference& r = GetParam();
    const std::vector<double> y = sos_filter_signal(r.sos, test_input());
    ASSERT_EQ(y.size(), input_length);
    for (std::size_t i = 0; i < r.y.size(); ++i)
        ASSERT_NEAR(y[i * y_step], r.y[i], 1e-10 * r.peak) << "sample " << i * y_step;
    // Near z = 1 a high-pass section's (1 - z^-1)^2 cancels: compared
    // relative to the largest value of the response (twenty such zeros at
    // z = 1 lose 2e-9 of it).
    const std::vector<Complex> h = sos_frequency_response(r.sos, r.f_hz, r.sample_rate);
    double top = 0.0;
    for (const Complex& v : r.h)
        top = std::max(top, std::abs(v));
    for (std::size_t i = 0; i < h.size(); ++i)
        EXPECT_LE(std::abs(h[i] - r.h[i]), 1e-8 * top) << r.f_hz[i] << " Hz";
}

// From the typed polynomial coefficients to the 16-bit output: roots found
// again, transformed, paired and filtered, then peak-scaled as the
// application does. Within one step of a 16-bit sample of the reference.
TEST_P(SosReference, AppliedFilterAgreesWithTheReferenceToOneLsb)
{
    const Reference& r = GetParam();
    const Samples x = test_input();
    const auto rate = static_cast<int>(r.sample_rate);
    if (numerator_all_zero(r.analog)) {
        // H = 0 is refused by the application: its output is silence.
        EXPECT_THROW((void)apply_filter(r.analog, x, rate, r.design_freq), Error);
    } else {
        const SampleBuffer y = apply_filter(r.analog, x, rate, r.design_freq);
        ASSERT_EQ(y->size(), x.size());
        const double lsb = 1.0 / 32768.0;
        for (std::size_t i = 0; i < r.y.size(); ++i) {
            const double expected = r.peak > 0.0 ? r.y[i] / r.peak * 0.95 : 0.0;
            ASSERT_NEAR((*y)[i * y_step], expected, lsb) << "sample " << i * y_step;
        }
    }
    // The digital response of the designed cascade, against scipy's.
    const SosFilter designed = design_sos(r.analog, r.sample_rate, r.design_freq);
    const std::vector<Complex> h = sos_frequency_response(designed, r.f_hz, r.sample_rate);
    double top = 0.0;
    for (const Complex& v : r.h)
        top = std::max(top, std::abs(v));
    for (std::size_t i = 0; i < h.size(); ++i)
        EXPECT_LE(std::abs(h[i] - r.h[i]), 1e-6 * top) << r.f_hz[i] << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Table, SosReference, testing::ValuesIn(load_references()),
                         [](const testing::TestParamInfo<Reference>& param) { return param.param.name; });

TEST(SosReferenceTable, IsLoaded)
{
    const auto cases = load_references();
    ASSERT_FALSE(cases.empty()) << "missing tests/data/sos_reference.txt";
    for (const auto& c : cases)
        EXPECT_FALSE(c.sos.sections.empty()) << c.name;
}

// The pairing examples of scipy's documentation of zpk2sos.
TEST(Zpk2sos, DocumentedPairings)
{
    const Zpk zpk{{{-1.0, 0.0}, {-0.5, -0.5}, {-0.5, 0.5}}, {{0.75, 0.0}, {0.8, 0.1}, {0.8, -0.1}}, 1.0};
    const SosFilter sos = zpk2sos(zpk);
    ASSERT_EQ(sos.sections.size(), 2u);
    const double want[2][6] = {{1, 1, 0.5, 1, -0.75, 0}, {1, 1, 0, 1, -1.6, 0.65}};
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(sos.sections[i].b[j], want[i][j], 1e-15) << i << " b" << j;
            EXPECT_NEAR(sos.sections[i].a[j], want[i][j + 3], 1e-15) << i << " a" << j;
        }
    }
    // No roots at all: one section holding the gain.
    const SosFilter gain = zpk2sos({{}, {}, 2.5});
    ASSERT_EQ(gain.sections.size(), 1u);
    EXPECT_EQ(gain.sections[0].b, (std::array<double, 3>{2.5, 0.0, 0.0}));
    EXPECT_EQ(gain.sections[0].a, (std::array<double, 3>{1.0, 0.0, 0.0}));
    EXPECT_THROW((void)zpk2sos({{}, {{0.5, 0.5}}, 1.0}), Error);  // no conjugate
}

TEST(DesignSos, RefusesWhatHasNoDigitalCounterpart)
{
    const struct {
        AnalogFilter h;
        const char* message_part;
    } cases[] = {
        {{{1}, {0, 0}}, "denominator of H(s) is zero"},
        {{{1, 0, 0}, {1, 1}}, "improper"},
        {{{0, 0, 1, 0, 0}, {0, 1, 1}}, "improper"},
        // k = 2 pi / tan(pi / 8000) lies 8e-4 below 16000: within 1e-6.
        {{{2, -32000}, {1, -16000}}, "H(s) has a pole at s = 16000.0 rad/s"},
    };
    for (const auto& c : cases) {
        try {
            (void)design_sos(c.h, 8000.0, 1.0);
            ADD_FAILURE() << c.message_part << ": no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // Leading zeros count for nothing: the same sections as without them.
    const SosFilter plain = design_sos({{1}, {1, 1}}, 8000.0, 1.0);
    const SosFilter padded = design_sos({{0, 0, 1}, {0, 1, 1}}, 8000.0, 1.0);
    ASSERT_EQ(plain.sections.size(), padded.sections.size());
    EXPECT_EQ(plain.sections[0].b, padded.sections[0].b);
    EXPECT_EQ(plain.sections[0].a, padded.sections[0].a);
}

// The filter the default boxes give at 8000 Hz: b = [1, 1] / 16001,
// a = [1, -15999/16001] in the plain transform; pre-warped at 1 Hz the
// constant moves by 5e-8 relative.
TEST(DesignSos, FirstOrderLowpassHasTheClosedFormSection)
{
    const SosFilter sos = design_sos({{1}, {1, 1}}, 8000.0, 1.0);
    ASSERT_EQ(sos.sections.size(), 1u);
    const SosSection& s = sos.sections[0];
    EXPECT_NEAR(s.b[0], 1.0 / 16001.0, 1e-11);
    EXPECT_NEAR(s.b[1], 1.0 / 16001.0, 1e-11);
    EXPECT_NEAR(s.a[1], -15999.0 / 16001.0, 1e-11);
    EXPECT_EQ(s.b[2], 0.0);
    EXPECT_EQ(s.a[2], 0.0);
}

TEST(Stability, ThreeClassesWithOneMargin)
{
    const struct {
        std::vector<double> den;
        Stability want;
    } cases[] = {
        {{1, 1}, Stability::stable},
        {{1}, Stability::stable},  // no poles
        {{1, 0, 1}, Stability::marginally_stable},
        {{1, 1e-12}, Stability::marginally_stable},  // pole at -1e-12
        {{1, 0}, Stability::marginally_stable},
        {{1, -1}, Stability::unstable},
        {{1, 0.5, -0.5}, Stability::unstable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stability(AnalogFilter{{1}, c.den}), c.want) << c.den.size();
    EXPECT_TRUE(is_stable({{1}, {1, 0.1, 1}}));
    EXPECT_FALSE(is_stable({{1}, {1, 0, 1}}));
}

}  // namespace
}  // namespace sorvane
