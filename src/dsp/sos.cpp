#include "dsp/sos.h"

#include "base/error.h"
#include "base/float_scan.h"
#include "dsp/digital_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

namespace sorvane {
namespace {

bool is_real(Complex value)
{
    return value.imag() == 0.0;
}

// scipy's _cplxreal with its default tolerance: the complex roots, one per
// conjugate pair (the half with Im > 0, averaged with its partner), sorted
// by real part and then by imaginary part, followed by the real roots
// sorted by value. Reals are returned with Im = 0 exactly.
std::vector<Complex> one_of_each_pair(const std::vector<Complex>& roots)
{
    constexpr double tol = 100.0 * std::numeric_limits<double>::epsilon();
    std::vector<Complex> reals;
    std::vector<Complex> upper;
    std::vector<Complex> lower;
    for (const Complex& r : roots) {
        if (std::abs(r.imag()) <= tol * std::abs(r))
            reals.emplace_back(r.real(), 0.0);
        else if (r.imag() > 0.0)
            upper.push_back(r);
        else
            lower.push_back(r);
    }
    if (upper.size() != lower.size())
        throw Error("a complex root of H(s) has no matching conjugate");
    const auto by_real_then_imag = [](const Complex& a, const Complex& b) {
        if (a.real() != b.real())
            return a.real() < b.real();
        return std::abs(a.imag()) < std::abs(b.imag());
    };
    std::stable_sort(upper.begin(), upper.end(), by_real_then_imag);
    std::stable_sort(reals.begin(), reals.end(), by_real_then_imag);
    std::vector<Complex> out;
    out.reserve(upper.size() + reals.size());
    for (const Complex& u : upper) {
        // The partner: the lower half closest to the conjugate of u.
        std::size_t best = 0;
        for (std::size_t i = 1; i < lower.size(); ++i) {
            if (std::abs(lower[i] - std::conj(u)) < std::abs(lower[best] - std::conj(u)))
                best = i;
        }
        if (std::abs(lower[best] - std::conj(u)) > tol * std::abs(u))
            throw Error("a complex root of H(s) has no matching conjugate");
        out.push_back((u + std::conj(lower[best])) / 2.0);
        lower.erase(lower.begin() + static_cast<std::ptrdiff_t>(best));
    }
    out.insert(out.end(), reals.begin(), reals.end());
    return out;
}

// Index of the pole closest to the unit circle (the first of equals).
std::size_t worst(const std::vector<Complex>& p, bool real_only = false)
{
    std::size_t best = p.size();
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (real_only && !is_real(p[i]))
            continue;
        if (best == p.size() || std::abs(1.0 - std::abs(p[i])) < std::abs(1.0 - std::abs(p[best])))
            best = i;
    }
    return best;
}

enum class Kind { real, complex, any };

// Index of the root of `from` nearest to `to` among those of the kind (the
// first of equals, as a stable sort by distance gives).
std::size_t nearest(const std::vector<Complex>& from, Complex to, Kind kind)
{
    std::size_t best = from.size();
    for (std::size_t i = 0; i < from.size(); ++i) {
        if ((kind == Kind::real && !is_real(from[i])) || (kind == Kind::complex && is_real(from[i])))
            continue;
        if (best == from.size() || std::abs(from[i] - to) < std::abs(from[best] - to))
            best = i;
    }
    if (best == from.size())
        throw Error("the zeros of H(s) cannot be paired with its poles");
    return best;
}

Complex take(std::vector<Complex>& roots, std::size_t index)
{
    const Complex value = roots[index];
    roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(index));
    return value;
}

// Monic polynomial of up to two roots, right-aligned in three coefficients
// (np.poly placed as scipy's _single_zpksos places it).
std::array<double, 3> monic(std::initializer_list<Complex> roots)
{
    std::array<Complex, 3> c{Complex{1.0, 0.0}, Complex{}, Complex{}};
    std::size_t size = 1;
    for (const Complex& r : roots) {
        for (std::size_t i = size; i > 0; --i)
            c[i] -= r * c[i - 1];
        ++size;
    }
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < size; ++i)
        out[3 - size + i] = c[i].real();
    return out;
}

SosSection section(std::initializer_list<Complex> z, std::initializer_list<Complex> p)
{
    return {monic(z), monic(p)};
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

struct SectionCoefficients {
    double b0, c1, c2, a1, a2;
};

// G consecutive sections over `count` samples, sample by sample, their
// states in registers. Per section, in transposed direct form II with y
// substituted into the state update,
//   y[n]     = b0 x[n] + z0
//   z0[n+1]  = (b1 - a1 b0) x[n] - a1 z0[n] + z1[n]
//   z1[n+1]  = (b2 - a2 b0) x[n] - a2 z0[n]
// the states of scipy's sosfilt, with a shorter loop-carried dependency.
// Each section's recursion is a chain of its own; running G of them in one
// loop lets the processor overlap the chains, which bounds the speed.
template <int G, typename In, typename Out>
void pass(const SectionCoefficients* c, std::array<double, 2>* state, const In* in, Out* out, std::size_t count)
{
    double z0[G];
    double z1[G];
    for (int g = 0; g < G; ++g) {
        z0[g] = state[g][0];
        z1[g] = state[g][1];
    }
    for (std::size_t n = 0; n < count; ++n) {
        double v = static_cast<double>(in[n]);
        for (int g = 0; g < G; ++g) {
            const double xn = v;
            v = c[g].b0 * xn + z0[g];
            const double next0 = (c[g].c1 * xn + z1[g]) - c[g].a1 * z0[g];
            z1[g] = c[g].c2 * xn - c[g].a2 * z0[g];
            z0[g] = next0;
        }
        out[n] = store<Out>(v);
    }
    for (int g = 0; g < G; ++g)
        state[g] = {z0[g], z1[g]};
}

template <typename In, typename Out>
void pass_group(std::size_t size, const SectionCoefficients* c, std::array<double, 2>* state, const In* in,
                Out* out, std::size_t count)
{
    switch (size) {
    case 1: pass<1>(c, state, in, out, count); break;
    case 2: pass<2>(c, state, in, out, count); break;
    case 3: pass<3>(c, state, in, out, count); break;
    default: pass<4>(c, state, in, out, count); break;
    }
}

// The cascade over blocks of samples, in groups of up to four sections: the
// first group reads the input, the last writes the output, and a small
// buffer of doubles carries each block between groups.
template <typename In, typename Out>
void run(const SosFilter& filter, std::span<const In> x, std::span<Out> y, Peak* peak = nullptr,
         Progress* progress = nullptr)
{
    constexpr std::size_t group = 4;
    constexpr std::size_t block = 512;
    // Blocks between two reports of progress: 32768 samples.
    constexpr std::size_t blocks_per_report = 64;
    std::vector<SectionCoefficients> c;
    for (const SosSection& s : filter.sections) {
        const double b0 = s.b[0] / s.a[0];
        const double a1 = s.a[1] / s.a[0];
        const double a2 = s.a[2] / s.a[0];
        c.push_back({b0, s.b[1] / s.a[0] - a1 * b0, s.b[2] / s.a[0] - a2 * b0, a1, a2});
    }
    if (c.empty())
        c.push_back({1.0, 0.0, 0.0, 0.0, 0.0});
    std::vector<std::array<double, 2>> state(c.size(), {0.0, 0.0});
    double buffer[block];
    start_progress(progress, x.size());
    std::size_t reported = 0;
    for (std::size_t start = 0; start < x.size(); start += block) {
        if (progress != nullptr && start - reported == block * blocks_per_report) {
            progress->advance(start - reported);
            reported = start;
        }
        const std::size_t count = std::min(block, x.size() - start);
        for (std::size_t first = 0; first < c.size(); first += group) {
            const std::size_t size = std::min(group, c.size() - first);
            const bool is_first = first == 0;
            const bool is_last = first + size == c.size();
            if (is_first && is_last)
                pass_group(size, &c[first], &state[first], x.data() + start, y.data() + start, count);
            else if (is_first)
                pass_group(size, &c[first], &state[first], x.data() + start, buffer, count);
            else if (is_last)
                pass_group(size, &c[first], &state[first], buffer, y.data() + start, count);
            else
                pass_group(size, &c[first], &state[first], buffer, buffer, count);
        }
        if constexpr (std::is_same_v<Out, float>) {
            // While the block is in the cache, rather than in a pass of
            // its own over the whole output.
            if (peak != nullptr) {
                const Peak p = peak_of_finite(y.subspan(start, count));
                peak->peak = std::max(peak->peak, p.peak);
                peak->all_finite = peak->all_finite && p.all_finite;
            }
        }
    }
    advance_progress(progress, x.size() - reported);
}

}  // namespace

Zpk analog_zpk(const AnalogFilter& filter)
{
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    if (den.empty())
        throw Error("the denominator of H(s) is zero");
    Zpk out;
    out.poles = poles(filter);
    if (num.empty()) {
        out.gain = 0.0;
        return out;
    }
    out.zeros = zeros(filter);
    out.gain = num[0] / den[0];
    return out;
}

Zpk bilinear_zpk(const Zpk& analog, double k)
{
    if (analog.zeros.size() > analog.poles.size())
        throw Error(improper_message(analog.zeros.size(), analog.poles.size()));
    Zpk out;
    // gain * prod(k - z) / prod(k - p), in size (logarithms) and phase.
    double log_size = 0.0;
    Complex phase{1.0, 0.0};
    for (const Complex& z : analog.zeros) {
        const Complex d = k - z;
        out.zeros.push_back((k + z) / d);
        log_size += std::log(std::abs(d));
        phase *= d / std::abs(d);
    }
    for (const Complex& p : analog.poles) {
        const Complex d = k - p;
        if (!(std::abs(d) > 1e-6 * (k + std::abs(p))))
            throw Error(singular_pole_message(k));
        out.poles.push_back((k + p) / d);
        log_size -= std::log(std::abs(d));
        phase *= std::conj(d) / std::abs(d);
    }
    out.zeros.insert(out.zeros.end(), analog.poles.size() - analog.zeros.size(), Complex{-1.0, 0.0});
    if (analog.gain == 0.0) {
        out.gain = 0.0;
    } else {
        const double size = std::exp(std::log(std::abs(analog.gain)) + log_size);
        out.gain = std::copysign(size, analog.gain) * phase.real();
    }
    const auto finite = [](const Complex& c) { return std::isfinite(c.real()) && std::isfinite(c.imag()); };
    if (!std::isfinite(out.gain) || !std::all_of(out.zeros.begin(), out.zeros.end(), finite) ||
        !std::all_of(out.poles.begin(), out.poles.end(), finite))
        throw Error("the digital coefficients of H(s) overflow at this sample rate");
    return out;
}

SosFilter zpk2sos(const Zpk& digital)
{
    SosFilter out;
    if (digital.zeros.empty() && digital.poles.empty()) {
        out.sections.push_back({{digital.gain, 0.0, 0.0}, {1.0, 0.0, 0.0}});
        return out;
    }
    std::vector<Complex> z = digital.zeros;
    std::vector<Complex> p = digital.poles;
    if (p.size() < z.size())
        p.resize(z.size(), Complex{});
    if (z.size() < p.size())
        z.resize(p.size(), Complex{});
    const std::size_t n_sections = (p.size() + 1) / 2;
    if (p.size() % 2 == 1) {
        p.emplace_back();
        z.emplace_back();
    }
    z = one_of_each_pair(z);
    p = one_of_each_pair(p);
    const auto count_real = [](const std::vector<Complex>& v) {
        return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), is_real));
    };

    out.sections.resize(n_sections);
    for (std::size_t si = n_sections; si-- > 0;) {
        const Complex p1 = take(p, worst(p));
        if (is_real(p1) && count_real(p) == 0) {
            // The last real pole: paired with the nearest real zero, each
            // with a root at 0.
            const Complex z1 = take(z, nearest(z, p1, Kind::real));
            out.sections[si] = section({z1, 0.0}, {p1, 0.0});
        } else if (p.size() + 1 == z.size() && !is_real(p1) && count_real(p) == 1 && count_real(z) == 1) {
            // One real pole and one real zero are left for later: this
            // complex pole pair must take a complex zero pair.
            const Complex z1 = take(z, nearest(z, p1, Kind::complex));
            out.sections[si] = section({z1, std::conj(z1)}, {p1, std::conj(p1)});
        } else {
            Complex p2 = std::conj(p1);
            if (is_real(p1))
                p2 = take(p, worst(p, true));
            if (z.empty()) {
                out.sections[si] = section({}, {p1, p2});
                continue;
            }
            const Complex z1 = take(z, nearest(z, p1, Kind::any));
            if (!is_real(z1)) {
                out.sections[si] = section({z1, std::conj(z1)}, {p1, p2});
            } else if (!z.empty()) {
                const Complex z2 = take(z, nearest(z, p1, Kind::real));
                out.sections[si] = section({z1, z2}, {p1, p2});
            } else {
                out.sections[si] = section({z1}, {p1, p2});
            }
        }
    }
    for (double& b : out.sections[0].b)
        b *= digital.gain;
    return out;
}

std::vector<double> sos_filter_signal(const SosFilter& filter, std::span<const double> x)
{
    std::vector<double> y(x.size());
    run(filter, x, std::span<double>(y));
    return y;
}

std::vector<double> sos_filter_signal(const SosFilter& filter, std::span<const float> x)
{
    std::vector<double> y(x.size());
    run(filter, x, std::span<double>(y));
    return y;
}

Peak sos_filter_signal_to_float(const SosFilter& filter, std::span<const float> x, std::span<float> y,
                                Progress* progress)
{
    Peak peak;
    run(filter, x, y, &peak, progress);
    return peak;
}

std::vector<Complex> sos_frequency_response(const SosFilter& filter, std::span<const double> f_hz,
                                            double sample_rate_hz)
{
    std::vector<Complex> h;
    h.reserve(f_hz.size());
    for (double f : f_hz) {
        const double w = 2.0 * std::numbers::pi * f / sample_rate_hz;
        const Complex z1 = std::polar(1.0, -w);  // z^-1
        const Complex z2 = z1 * z1;
        Complex value{1.0, 0.0};
        for (const SosSection& s : filter.sections)
            value *= (s.b[0] + s.b[1] * z1 + s.b[2] * z2) / (s.a[0] + s.a[1] * z1 + s.a[2] * z2);
        h.push_back(value);
    }
    return h;
}

SosFilter design_sos(const AnalogFilter& filter, double sample_rate_hz, double design_freq_hz)
{
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    if (den.empty())
        throw Error("the denominator of H(s) is zero");
    if (num.size() > den.size())
        throw Error(improper_message(num.size() - 1, den.size() - 1));
    const double k = bilinear_constant(sample_rate_hz, design_freq_hz);
    return zpk2sos(bilinear_zpk(analog_zpk(filter), k));
}

}  // namespace sorvane
