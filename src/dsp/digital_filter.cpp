#include "dsp/digital_filter.h"

#include "base/error.h"
#include "base/text_format.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>

namespace sorvane {
namespace {

// The coefficients by the program's one rule (analog_filter.h), with an
// all-zero polynomial kept as the single coefficient 0.
std::vector<double> significant(const std::vector<double>& coefficients)
{
    std::vector<double> out = without_leading_zeros(coefficients);
    if (out.empty())
        out.push_back(0.0);
    return out;
}

// Coefficients, in powers of z^-1 from z^0, of
//   sum_j c_j * k^(j-degree) * (1 - z^-1)^j * (1 + z^-1)^(degree-j)
// where c_j is the coefficient of s^j. This is the polynomial times
// (z+1)^degree / (k^degree z^degree) after s = k (z-1)/(z+1); the common factor
// k^-degree cancels between numerator and denominator and keeps the terms of
// high orders in range.
std::vector<double> substitute(const std::vector<double>& highest_first, std::size_t degree, double k)
{
    std::vector<double> out(degree + 1, 0.0);
    const std::size_t n = highest_first.size() - 1;  // degree of this polynomial
    std::vector<double> term;
    for (std::size_t i = 0; i <= n; ++i) {
        const std::size_t power = n - i;  // power of s
        const double c = highest_first[i] * std::pow(k, static_cast<double>(power) - static_cast<double>(degree));
        if (c == 0.0)
            continue;
        term.assign(1, 1.0);
        auto multiply = [&term](double sign) {
            term.push_back(0.0);
            for (std::size_t m = term.size() - 1; m > 0; --m)
                term[m] += sign * term[m - 1];
        };
        for (std::size_t m = 0; m < power; ++m)
            multiply(-1.0);
        for (std::size_t m = power; m < degree; ++m)
            multiply(1.0);
        for (std::size_t m = 0; m <= degree; ++m)
            out[m] += c * term[m];
    }
    return out;
}

// Converts one output value; a value beyond the float range becomes NaN
// (not inf) so that the caller's finiteness check sees every overflow.
template <typename Out>
Out store(double y)
{
    if constexpr (std::is_same_v<Out, float>) {
        constexpr double float_max = std::numeric_limits<float>::max();
        return std::fabs(y) <= float_max ? static_cast<float>(y) : std::numeric_limits<float>::quiet_NaN();
    } else {
        return y;
    }
}

// Transposed direct form II with y substituted into the state update:
//   y[n]      = b0 x[n] + z0
//   z_i[n+1]  = (b_{i+1} - a_{i+1} b0) x[n] - a_{i+1} z0[n] + z_{i+1}[n]
// The states are those of the textbook form; only the order of operations
// differs. The recursion now runs z0 -> multiply -> add -> z0 without the
// extra addition through y, which shortens the loop-carried dependency by a
// third: the bound on speed for low orders. Identical b and a give c = 0 and
// y = x exactly.
template <typename In, typename Out>
void run(const DigitalFilter& filter, std::span<const In> x, std::span<Out> y)
{
    const std::size_t order = filter.a.size() - 1;
    const double b0 = filter.b[0];
    std::vector<double> c(order + 1, 0.0);
    for (std::size_t i = 1; i <= order; ++i)
        c[i] = filter.b[i] - filter.a[i] * b0;
    const double* a = filter.a.data();
    const std::size_t count = x.size();

    if (order == 0) {
        for (std::size_t n = 0; n < count; ++n)
            y[n] = store<Out>(b0 * static_cast<double>(x[n]));
    } else if (order == 1) {
        const double c1 = c[1], a1 = a[1];
        double z0 = 0.0;
        for (std::size_t n = 0; n < count; ++n) {
            const double xn = static_cast<double>(x[n]);
            y[n] = store<Out>(b0 * xn + z0);
            z0 = c1 * xn - a1 * z0;
        }
    } else if (order == 2) {
        const double c1 = c[1], c2 = c[2], a1 = a[1], a2 = a[2];
        double z0 = 0.0, z1 = 0.0;
        for (std::size_t n = 0; n < count; ++n) {
            const double xn = static_cast<double>(x[n]);
            y[n] = store<Out>(b0 * xn + z0);
            const double next0 = (c1 * xn + z1) - a1 * z0;
            z1 = c2 * xn - a2 * z0;
            z0 = next0;
        }
    } else {
        std::vector<double> state(order + 1, 0.0);  // state[order] stays 0
        double* z = state.data();
        for (std::size_t n = 0; n < count; ++n) {
            const double xn = static_cast<double>(x[n]);
            const double z0 = z[0];
            y[n] = store<Out>(b0 * xn + z0);
            for (std::size_t i = 0; i < order; ++i)
                z[i] = (c[i + 1] * xn + z[i + 1]) - a[i + 1] * z0;
        }
    }
}

}  // namespace

std::string improper_message(std::size_t num_degree, std::size_t den_degree)
{
    return "H(s) is improper: its numerator has degree " + std::to_string(num_degree) +
           ", above the degree " + std::to_string(den_degree) +
           " of its denominator, so no causal digital filter matches it";
}

std::string singular_pole_message(double k)
{
    return "H(s) has a pole at s = " + fixed(k, 1) +
           " rad/s (about twice the sample rate), where the bilinear transform"
           " has no digital counterpart";
}

double bilinear_constant(double sample_rate_hz, double design_freq_hz)
{
    const double w = 2.0 * std::numbers::pi * design_freq_hz;
    return w / std::tan(std::numbers::pi * design_freq_hz / sample_rate_hz);
}

DigitalFilter bilinear(const AnalogFilter& filter, double k)
{
    const std::vector<double> num = significant(filter.num);
    const std::vector<double> den = significant(filter.den);
    if (den.size() == 1 && den[0] == 0.0)
        throw Error("the denominator of H(s) is zero");
    if (num.size() > den.size())
        throw Error(improper_message(num.size() - 1, den.size() - 1));
    const std::size_t degree = den.size() - 1;
    DigitalFilter out{substitute(num, degree, k), substitute(den, degree, k)};

    double a0_terms = 0.0;
    for (std::size_t i = 0; i < den.size(); ++i)
        a0_terms += std::fabs(den[i]) * std::pow(k, static_cast<double>(den.size() - 1 - i) - static_cast<double>(degree));
    const double a0 = out.a[0];
    if (!std::isfinite(a0) || !std::isfinite(a0_terms) || std::fabs(a0) <= 1e-6 * a0_terms) {
        throw Error(singular_pole_message(k));
    }
    for (double& v : out.b)
        v /= a0;
    for (double& v : out.a)
        v /= a0;
    out.a[0] = 1.0;
    for (std::size_t i = 0; i < out.a.size(); ++i) {
        if (!std::isfinite(out.a[i]) || !std::isfinite(out.b[i]))
            throw Error("the digital coefficients of H(s) overflow at this sample rate");
    }
    return out;
}

std::vector<double> filter_signal(const DigitalFilter& filter, std::span<const float> x)
{
    std::vector<double> y(x.size());
    run(filter, x, std::span<double>(y));
    return y;
}

std::vector<double> filter_signal(const DigitalFilter& filter, std::span<const double> x)
{
    std::vector<double> y(x.size());
    run(filter, x, std::span<double>(y));
    return y;
}

void filter_signal_to_float(const DigitalFilter& filter, std::span<const float> x, std::span<float> y)
{
    run(filter, x, y);
}

}  // namespace sorvane
