/*
 * Turns a rational H(s), given as numerator and denominator coefficients, into a digital filter by
 * the bilinear transform and runs signals through such filters. The constant k comes first, from
 * the sample rate and a design frequency; the transform then trims, checks, substitutes and
 * normalises both polynomials. Filtering relies on what that leaves behind: b and a of equal
 * length, with a[0] equal to 1.
 */
#include "filter/digital_filter.h"

#include "core/error.h"
#include "core/text_format.h"

#include <cmath>
#include <numbers>
#include <string>

namespace sorvane {
namespace {

// Coefficients run from the highest power down, so a leading zero would overstate the degree: {0,
// 3, 1} becomes {3, 1}. All-zero or empty input gives {0.0}, so size() - 1 cannot wrap below zero
// in the callers.
std::vector<double> without_leading_zeros(const std::vector<double>& coefficients)
{
    std::size_t first = 0;
    while (first < coefficients.size() && coefficients[first] == 0.0)
        ++first;
    if (first == coefficients.size())
        return {0.0};
    return {coefficients.begin() + static_cast<std::ptrdiff_t>(first), coefficients.end()};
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
    // Must not exceed `degree`; bilinear ensures this by refusing a numerator longer than the
    // denominator.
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
            // Runs downwards so that term[m - 1] still holds its old value. With sign 1, {1, -1}
            // grows to {1, -1, 0} and ends as {1, 0, -1}.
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

// Transposed direct form II, starting from zero state. With b = {1, 0} and a = {1, -0.5}, the
// input 1, 0, 0 gives 1, 0.5, 0.25.
template <typename Sample>
std::vector<double> run(const DigitalFilter& filter, std::span<const Sample> x)
{
    std::vector<double> y(x.size());
    const std::size_t order = filter.a.size() - 1;
    const double* b = filter.b.data();
    const double* a = filter.a.data();
    const double b0 = b[0];
    if (order == 0) {
        for (std::size_t n = 0; n < x.size(); ++n)
            y[n] = b0 * static_cast<double>(x[n]);
        return y;
    }
    if (order == 1) {
        const double b1 = b[1], a1 = a[1];
        double z0 = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double xn = static_cast<double>(x[n]);
            const double yn = b0 * xn + z0;
            z0 = b1 * xn - a1 * yn;
            y[n] = yn;
        }
        return y;
    }
    if (order == 2) {
        const double b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];
        double z0 = 0.0, z1 = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double xn = static_cast<double>(x[n]);
            const double yn = b0 * xn + z0;
            // Uses z1 from the previous sample, so it has to come before z1 is updated.
            z0 = b1 * xn - a1 * yn + z1;
            z1 = b2 * xn - a2 * yn;
            y[n] = yn;
        }
        return y;
    }
    std::vector<double> z(order, 0.0);
    double* state = z.data();
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double xn = static_cast<double>(x[n]);
        const double yn = b0 * xn + state[0];
        // Ascending order matters: state[i + 1] must still be the previous sample's value.
        for (std::size_t i = 0; i + 1 < order; ++i)
            state[i] = b[i + 1] * xn - a[i + 1] * yn + state[i + 1];
        state[order - 1] = b[order] * xn - a[order] * yn;
        y[n] = yn;
    }
    return y;
}

}  // namespace

// Picks k so that the analog and digital responses agree exactly at the design frequency, which
// must lie strictly between 0 and half the sample rate. At 48000 Hz and 12000 Hz the tangent is 1
// and k is about 75398; for low frequencies k approaches twice the sample rate.
double bilinear_constant(double sample_rate_hz, double design_freq_hz)
{
    const double w = 2.0 * std::numbers::pi * design_freq_hz;
    return w / std::tan(std::numbers::pi * design_freq_hz / sample_rate_hz);
}

// For num {2}, den {1, 2} and k = 2, substitution gives {1, 1} over {2, 0}, normalised to b =
// {0.5, 0.5}, a = {1, 0}.
DigitalFilter bilinear(const AnalogFilter& filter, double k)
{
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    if (den.size() == 1 && den[0] == 0.0)
        throw Error("the denominator of H(s) is zero");
    if (num.size() > den.size()) {
        throw Error("H(s) is improper: its numerator has degree " + std::to_string(num.size() - 1) +
                    ", above the degree " + std::to_string(den.size() - 1) +
                    " of its denominator, so no causal digital filter matches it");
    }
    const std::size_t degree = den.size() - 1;
    DigitalFilter out{substitute(num, degree, k), substitute(den, degree, k)};

    // a[0] is the denominator's value at s = k over k^degree; this is the same sum with absolute
    // values. Comparing the two detects cancellation whatever the coefficients' scale: den {1, -k}
    // gives 0 against 2.
    double a0_terms = 0.0;
    for (std::size_t i = 0; i < den.size(); ++i)
        a0_terms += std::fabs(den[i]) * std::pow(k, static_cast<double>(den.size() - 1 - i) - static_cast<double>(degree));
    const double a0 = out.a[0];
    if (!std::isfinite(a0) || !std::isfinite(a0_terms) || std::fabs(a0) <= 1e-6 * a0_terms) {
        throw Error("H(s) has a pole at s = " + fixed(k, 1) +
                    " rad/s (about twice the sample rate), where the bilinear transform"
                    " has no digital counterpart");
    }
    for (double& v : out.b)
        v /= a0;
    for (double& v : out.a)
        v /= a0;
    out.a[0] = 1.0;
    // One index serves both arrays because substitute returns degree + 1 values for each.
    for (std::size_t i = 0; i < out.a.size(); ++i) {
        if (!std::isfinite(out.a[i]) || !std::isfinite(out.b[i]))
            throw Error("the digital coefficients of H(s) overflow at this sample rate");
    }
    return out;
}

// Each call starts from rest, so filtering a signal in pieces differs from filtering it whole.
std::vector<double> filter_signal(const DigitalFilter& filter, std::span<const float> x)
{
    return run(filter, x);
}

std::vector<double> filter_signal(const DigitalFilter& filter, std::span<const double> x)
{
    return run(filter, x);
}

}  // namespace sorvane
