#include "dsp/analog_filter.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace sorvane {
namespace {

// One filter of tests/data/analog_filter_reference.txt, written by
// tools/make_analog_filter_reference.py from numpy/scipy.
struct ResidueTerm {
    Complex r;
    Complex p;
    int power = 1;
};

struct Reference {
    std::string name;
    AnalogFilter filter;
    std::vector<Complex> poles, zeros, h;
    std::vector<double> w, tau;
    std::vector<ResidueTerm> step, impulse;
    bool improper = false;
};

std::vector<double> numbers(std::istringstream& line)
{
    std::vector<double> out;
    std::string word;
    while (line >> word)
        out.push_back(std::strtod(word.c_str(), nullptr));
    return out;
}

std::vector<Complex> complexes(const std::vector<double>& v)
{
    std::vector<Complex> out;
    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
        out.emplace_back(v[i], v[i + 1]);
    return out;
}

std::vector<ResidueTerm> terms(const std::vector<double>& v)
{
    std::vector<ResidueTerm> out;
    for (std::size_t i = 0; i + 4 < v.size(); i += 5)
        out.push_back({{v[i], v[i + 1]}, {v[i + 2], v[i + 3]}, static_cast<int>(v[i + 4])});
    return out;
}

std::vector<Reference> load_references()
{
    std::ifstream in(SORVANE_TEST_DATA_DIR "/analog_filter_reference.txt");
    std::vector<Reference> out;
    std::string text;
    Reference current;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string key;
        line >> key;
        if (key == "filter")
            line >> current.name;
        else if (key == "end")
            out.push_back(std::exchange(current, {}));
        else if (key == "improper")
            current.improper = true;
        else {
            const std::vector<double> v = numbers(line);
            if (key == "num") current.filter.num = v;
            if (key == "den") current.filter.den = v;
            if (key == "poles") current.poles = complexes(v);
            if (key == "zeros") current.zeros = complexes(v);
            if (key == "w") current.w = v;
            if (key == "h") current.h = complexes(v);
            if (key == "tau") current.tau = v;
            if (key == "step") current.step = terms(v);
            if (key == "impulse") current.impulse = terms(v);
        }
    }
    return out;
}

// sum r t^(m-1)/(m-1)! e^(p t): the inverse Laplace transform of the
// partial fractions.
double evaluate_terms(const std::vector<ResidueTerm>& fractions, double t)
{
    Complex y{0.0, 0.0};
    for (const auto& term : fractions)
        y += term.r * std::pow(t, term.power - 1) / std::tgamma(term.power) * std::exp(term.p * t);
    return y.real();
}

// Each expected root matched to the nearest unused computed one.
void expect_same_roots(const std::vector<Complex>& expected, std::vector<Complex> actual,
                       const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (const Complex& e : expected) {
        const auto nearest = std::min_element(actual.begin(), actual.end(),
            [&](Complex a, Complex b) { return std::abs(a - e) < std::abs(b - e); });
        EXPECT_NEAR(std::abs(*nearest - e), 0.0, 1e-9 * std::max(1.0, std::abs(e)))
            << what << " root " << e << " nearest " << *nearest;
        actual.erase(nearest);
    }
}

// Compares a response with the partial-fraction reference at every sample,
// relative to the response's largest value, and names the first bad index.
void expect_response(const TimeResponse& response, const std::vector<ResidueTerm>& reference,
                     const char* what)
{
    ASSERT_EQ(response.t_s.size(), response.y.size()) << what;
    std::vector<double> expected(response.t_s.size());
    double scale = 1.0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        expected[k] = evaluate_terms(reference, response.t_s[k]);
        scale = std::max(scale, std::abs(expected[k]));
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
        if (std::abs(response.y[k] - expected[k]) > 1e-9 * scale) {
            ADD_FAILURE() << what << " first bad index " << k << " at t = " << response.t_s[k]
                          << ": " << response.y[k] << " vs " << expected[k];
            return;
        }
    }
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Reference& c, std::ostream* out)
{
    *out << c.name;
}

class AnalogFilterReference : public testing::TestWithParam<Reference> {};

TEST_P(AnalogFilterReference, PolesAndZerosMatchNumpyRoots)
{
    const Reference& ref = GetParam();
    expect_same_roots(ref.poles, poles(ref.filter), "pole");
    expect_same_roots(ref.zeros, zeros(ref.filter), "zero");
}

TEST_P(AnalogFilterReference, FrequencyResponseMatchesFreqs)
{
    const Reference& ref = GetParam();
    const std::vector<Complex> h = frequency_response(ref.filter, ref.w);
    ASSERT_EQ(h.size(), ref.h.size());
    for (std::size_t k = 0; k < h.size(); ++k) {
        const bool finite = std::isfinite(ref.h[k].real()) && std::isfinite(ref.h[k].imag());
        if (!finite) {
            EXPECT_FALSE(std::isfinite(std::abs(h[k]))) << "w = " << ref.w[k];
            continue;
        }
        EXPECT_LE(std::abs(h[k] - ref.h[k]), 1e-9 * std::max(std::abs(ref.h[k]), 1e-300))
            << "index " << k << " w = " << ref.w[k] << ": " << h[k] << " vs " << ref.h[k];
    }
}

TEST_P(AnalogFilterReference, GroupDelayMatchesClosedFormOfRoots)
{
    const Reference& ref = GetParam();
    const std::vector<double> tau = group_delay(ref.filter, ref.w);
    ASSERT_EQ(tau.size(), ref.tau.size());
    for (std::size_t k = 0; k < tau.size(); ++k)
        EXPECT_NEAR(tau[k], ref.tau[k], 1e-9 * std::max(1e-3, std::abs(ref.tau[k])))
            << "index " << k << " w = " << ref.w[k];
}

TEST_P(AnalogFilterReference, StepAndImpulseAreExactAtSampleTimes)
{
    const Reference& ref = GetParam();
    if (ref.improper) {
        for (auto response : {step_response, impulse_response}) {
            try {
                (void)response(ref.filter, TimeGrid{});
                ADD_FAILURE() << "an improper H must not have a time response";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("improper"), std::string::npos) << e.what();
            }
        }
        return;
    }
    expect_response(step_response(ref.filter), ref.step, "step");
    expect_response(impulse_response(ref.filter), ref.impulse, "impulse");
}

// The grid starts at 0, is evenly spaced, has at least 1000 samples, lets the
// slowest mode run for 7 time constants and puts 10 samples in 1/|p| of the
// fastest pole (the reference table keeps the poles close enough for that).
TEST_P(AnalogFilterReference, TimeGridResolvesFastestAndSlowestPole)
{
    const Reference& ref = GetParam();
    if (ref.improper)
        return;
    const std::vector<double> t = step_response(ref.filter).t_s;
    ASSERT_GE(t.size(), 1000u);
    EXPECT_EQ(t.front(), 0.0);
    const double dt = t[1] - t[0];
    for (std::size_t k = 1; k < t.size(); ++k)
        ASSERT_NEAR(t[k] - t[k - 1], dt, 1e-9 * dt) << "uneven step at index " << k;
    EXPECT_EQ(impulse_response(ref.filter).t_s, t);
    for (const Complex& p : ref.poles) {
        if (std::abs(p) == 0.0)
            continue;
        EXPECT_LE(dt, 0.1 / std::abs(p) * (1.0 + 1e-12)) << "pole " << p;
        if (std::abs(p.real()) > 1e-9)
            EXPECT_GE(t.back() * std::abs(p.real()), 7.0 * (1.0 - 1e-12)) << "pole " << p;
        else
            EXPECT_GE(t.back() * std::abs(p.imag()) / (2.0 * 3.141592653589793), 5.0 - 1e-9)
                << "undamped pole " << p << " needs several periods";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AnalogFilterReference, testing::ValuesIn(load_references()),
                         [](const testing::TestParamInfo<Reference>& case_info) {
                             return case_info.param.name;
                         });

TEST(AnalogFilterReference, TableIsLoaded)
{
    const auto refs = load_references();
    ASSERT_FALSE(refs.empty()) << "missing tests/data/analog_filter_reference.txt";
    for (const auto& ref : refs)
        EXPECT_FALSE(ref.filter.den.empty()) << ref.name;
}

// Pole separations beyond the sample cap: the grid stays bounded and still
// covers the slow pole; the step response of a stable H settles at H(0).
TEST(TimeResponse, WidelySpreadPolesKeepABoundedGridAndSettle)
{
    const AnalogFilter filter{{1e6}, {1.0, 1e6 + 1.0, 1e6}};  // poles -1 and -1e6
    const TimeResponse step = step_response(filter);
    EXPECT_LE(step.t_s.size(), 100000u);
    EXPECT_GE(step.t_s.back(), 7.0);
    EXPECT_NEAR(step.y.back(), 1.0, 1e-3);
    for (double y : step.y)
        ASSERT_TRUE(std::isfinite(y));
}

// A coarser grid (the report's fuzz target asks for one) samples the same
// response over the same span, within its own sample bounds.
TEST(TimeResponse, CoarseGridSamplesTheSameResponse)
{
    const AnalogFilter lowpass{{1.0}, {1.0, 0.4, 1.0}};
    const TimeResponse fine = step_response(lowpass);
    const TimeGrid coarse{.min_samples = 11, .max_samples = 21};
    const TimeResponse rough = step_response(lowpass, coarse);
    ASSERT_GE(rough.t_s.size(), 11u);
    ASSERT_LE(rough.t_s.size(), 21u);
    EXPECT_EQ(rough.t_s.back(), fine.t_s.back());
    const ExactResponse exact(lowpass);
    for (std::size_t k = 0; k < rough.t_s.size(); ++k)
        EXPECT_NEAR(rough.y[k], exact.step(rough.t_s[k]), 1e-12) << "t = " << rough.t_s[k];

    // Far-apart poles meet the cap of the coarse grid as they meet 100000.
    const TimeResponse spread = impulse_response({{1e6}, {1.0, 1e6 + 1.0, 1e6}}, coarse);
    EXPECT_EQ(spread.t_s.size(), 21u);
}

// Filters whose coefficients span many decades (a Butterworth at 1 kHz, poles
// a million apart): the responses at the sample times, computed step by step,
// agree with the exact response at each instant, and the exact response
// agrees with itself whether an instant is reached from a near one or alone.
TEST(TimeResponse, BadlyScaledFiltersAgreeWithTheExactResponse)
{
    const double w = 2.0 * 3.141592653589793 * 1000.0;
    // Fourth-order Butterworth at w: (s^2 + 0.765 w s + w^2)(s^2 + 1.848 w s + w^2).
    const double a = 0.7653668647301795 * w;
    const double b = 1.8477590650225735 * w;
    const AnalogFilter butterworth{{w * w * w * w},
                                   {1.0, a + b, 2.0 * w * w + a * b, (a + b) * w * w, w * w * w * w}};
    const AnalogFilter spread{{1e6}, {1.0, 1e6 + 1.0, 1e6}};
    for (const AnalogFilter& filter : {butterworth, spread}) {
        const TimeResponse step = step_response(filter);
        const TimeResponse impulse = impulse_response(filter);
        const ExactResponse walked(filter);
        double largest = 0.0;
        for (double y : impulse.y)
            largest = std::max(largest, std::abs(y));
        for (std::size_t k = 0; k < step.t_s.size(); k += step.t_s.size() / 37) {
            const double t = step.t_s[k];
            const ExactResponse alone(filter);
            EXPECT_NEAR(walked.step(t), step.y[k], 1e-9) << "t = " << t;
            EXPECT_NEAR(walked.step(t * (1.0 + 1e-6)), alone.step(t * (1.0 + 1e-6)), 1e-10) << "t = " << t;
            EXPECT_NEAR(walked.impulse(t), impulse.y[k], 1e-9 * largest) << "t = " << t;
        }
        EXPECT_NEAR(step.y.back(), 1.0, 1e-3);  // 7 time constants of the slowest pole
    }
    // The spread pair in closed form: 1 - (1e6 e^-t - e^-1e6t) / (1e6 - 1).
    const ExactResponse exact(spread);
    for (double t : {1e-7, 1e-6, 3e-6, 0.01, 0.5, 0.5000001, 2.0, 6.9}) {
        const double expected = 1.0 - (1e6 * std::exp(-t) - std::exp(-1e6 * t)) / (1e6 - 1.0);
        EXPECT_NEAR(exact.step(t), expected, 1e-9) << "t = " << t;
    }
}

// The roots of the last few polynomials are remembered; asking for more
// polynomials than are remembered, in turn, gives each its own roots.
TEST(Roots, EachPolynomialGetsItsOwnRootsWhenManyAreAskedInTurn)
{
    for (int round = 0; round < 3; ++round) {
        for (int k = 1; k <= 7; ++k) {
            const std::vector<Complex> r = poles(AnalogFilter{{1.0}, {1.0, static_cast<double>(k)}});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0], Complex(-k, 0.0)) << "round " << round;
            // A polynomial of more coefficients than are remembered.
            std::vector<double> long_poly(40, 0.0);
            long_poly.front() = 1.0;
            long_poly.back() = -static_cast<double>(k);
            EXPECT_EQ(zeros(AnalogFilter{long_poly, {1.0}}).size(), 39u);
        }
    }
}

TEST(TimeResponse, AllZeroDenominatorIsAnError)
{
    EXPECT_THROW((void)step_response(AnalogFilter{{1.0}, {0.0, 0.0}}), Error);
}

// Coefficients that are not finite never reach the roots through the
// parser, but a filter built in code could carry them: an error, not NaN roots.
TEST(Roots, NonFiniteCoefficientsAreAnErrorNotNanRoots)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> denominators = {{1.0, inf, 1.0}, {1.0, 2.0, nan, 1.0}};
    for (const std::vector<double>& den : denominators) {
        try {
            const auto roots = poles(AnalogFilter{{1.0}, den});
            ADD_FAILURE() << "roots returned: " << roots.size();
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("must all be finite"), std::string::npos) << e.what();
        }
    }
}

TEST(Roots, TrailingZerosAreRootsAtZeroAndLeadingZerosAreDropped)
{
    const std::vector<Complex> r = zeros(AnalogFilter{{0.0, 2.0, -4.0, 0.0, 0.0}, {1.0}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(std::abs(r[0] - Complex{2.0, 0.0}), 0.0, 1e-12);
    EXPECT_EQ(r[1], Complex(0.0, 0.0));
    EXPECT_EQ(r[2], Complex(0.0, 0.0));
    EXPECT_TRUE(poles(AnalogFilter{{1.0}, {0.0, 0.0, 3.0}}).empty());
}

TEST(LogFrequencyGrid, EvenInLogWithExactEnds)
{
    const std::vector<double> f = log_frequency_grid(0.01, 44100.0, 2000);
    ASSERT_EQ(f.size(), 2000u);
    EXPECT_EQ(f.front(), 0.01);
    EXPECT_EQ(f.back(), 22050.0);
    const double step = std::log10(22050.0 / 0.01) / 1999.0;
    for (std::size_t k = 1; k < f.size(); ++k)
        ASSERT_NEAR(std::log10(f[k] / f[k - 1]), step, 1e-12) << "index " << k;
    EXPECT_EQ(log_frequency_grid(0.1, 8000.0, 1), std::vector<double>{0.1});
    EXPECT_TRUE(log_frequency_grid(0.1, 8000.0, 0).empty());
}

TEST(GuardedDb, ZeroIsMinus200AndUnityIsNearZero)
{
    EXPECT_DOUBLE_EQ(guarded_db(0.0), -200.0);
    EXPECT_NEAR(guarded_db(1.0), 0.0, 1e-8);
    EXPECT_NEAR(guarded_db(10.0), 20.0, 1e-8);
}

}  // namespace
}  // namespace sorvane
