#include "dsp/analog_filter.h"

#include "base/error.h"
#include "dsp/matrix_exponential.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace sorvane {

namespace {

template <typename Scalar>
std::vector<Complex> companion_roots(const std::vector<double>& p)
{
    using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
    const auto n = static_cast<Eigen::Index>(p.size() - 1);
    const auto log_of = [](double c) { return std::log(std::abs(static_cast<Scalar>(c))); };
    const Scalar log_scale = (log_of(p.back()) - log_of(p[0])) / static_cast<Scalar>(n);
    const Scalar scale = std::exp(log_scale);
    std::vector<Scalar> q(p.size());
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (p[i] == 0.0)
            continue;
        const Scalar size = std::exp(log_of(p[i]) - log_of(p[0]) - static_cast<Scalar>(i) * log_scale);
        q[i] = std::signbit(p[i]) == std::signbit(p[0]) ? size : -size;
    }
    Matrix companion = Matrix::Zero(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        companion(0, j) = -q[static_cast<std::size_t>(j) + 1];
    for (Eigen::Index i = 1; i < n; ++i)
        companion(i, i - 1) = Scalar(1);
    const Eigen::EigenSolver<Matrix> solver(companion, false);
    // Only coefficients that are not finite numbers keep the iteration from
    // converging; its eigenvalues would then be NaN.
    if (solver.info() != Eigen::Success)
        throw Error("the roots of a polynomial of degree " + std::to_string(n) +
                    " could not be found: its coefficients must all be finite numbers");
    std::vector<Complex> out;
    out.reserve(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto value = solver.eigenvalues()(i);
        out.emplace_back(static_cast<double>(value.real() * scale),
                         static_cast<double>(value.imag() * scale));
    }
    return out;
}

std::vector<Complex> solve_roots(const std::vector<double>& coeffs)
{
    std::vector<double> p = without_leading_zeros(coeffs);
    // Trailing zeros are roots at 0; the companion matrix takes the rest.
    std::size_t at_zero = 0;
    while (!p.empty() && p.back() == 0.0) {
        p.pop_back();
        ++at_zero;
    }
    std::vector<Complex> out;
    if (p.size() > 1) {
        // Substitute s = scale * u with scale = |p[n] / p[0]|^(1/n), the
        // geometric mean of the root sizes, so that the companion matrix of
        // the monic polynomial in u has its constant term at +-1. Without it
        // the eigen solver loses every root of, say, a 20th-order
        // Butterworth denominator at 1 kHz (coefficients up to 1e76).
        // Worked in logarithms so that no step overflows. The eigenvalues
        // are taken in long double: a double root then splits by about
        // 3e-10 of its size rather than 1e-8, inside real_root_tolerance.
        out = companion_roots<long double>(p);
    }
    for (Complex& r : out) {
        if (is_real_root(r))
            r = Complex{r.real(), 0.0};
    }
    out.insert(out.end(), at_zero, Complex{0.0, 0.0});
    return out;
}

// solve_roots with a memory of the last few polynomials of this thread. The
// report asks for the poles of one H about ten times (stability, both time
// responses, roll-off, identification, ...) and its zeros in between; each
// eigen solve of a 20th-order companion matrix costs far more than the
// look-up. The key is the coefficients' exact bits, so a remembered answer is
// the answer the solver gives. Fixed-size entries: the memory never holds
// heap memory past a call.
std::vector<Complex> roots(const std::vector<double>& coeffs)
{
    constexpr std::size_t longest = 32;
    struct Entry {
        std::size_t size = 0;  // 0: empty
        std::array<double, longest> coeffs{};
        std::size_t root_count = 0;
        std::array<Complex, longest> roots{};
    };
    constexpr std::size_t remembered = 4;
    thread_local std::array<Entry, remembered> entries;
    thread_local std::size_t next = 0;
    const std::size_t size = coeffs.size();
    if (size == 0 || size > longest)
        return solve_roots(coeffs);
    for (const Entry& e : entries) {
        if (e.size == size && std::memcmp(e.coeffs.data(), coeffs.data(), size * sizeof(double)) == 0)
            return {e.roots.begin(), e.roots.begin() + static_cast<std::ptrdiff_t>(e.root_count)};
    }
    std::vector<Complex> out = solve_roots(coeffs);
    if (out.size() <= longest) {
        Entry& e = entries[next];
        e.size = size;
        std::copy(coeffs.begin(), coeffs.end(), e.coeffs.begin());
        e.root_count = out.size();
        std::copy(out.begin(), out.end(), e.roots.begin());
        next = (next + 1) % remembered;
    }
    return out;
}

// p(s) and p'(s) by Horner's scheme.
struct PolyValue {
    Complex value;
    Complex derivative;
};

PolyValue evaluate(const std::vector<double>& coeffs, Complex s)
{
    Complex value{0.0, 0.0};
    Complex derivative{0.0, 0.0};
    for (double c : coeffs) {
        derivative = derivative * s + value;
        value = value * s + c;
    }
    return {value, derivative};
}

// p(jw) by Horner's scheme with the product by jw written out,
// (re + j im) jw = -im w + j re w: the same roundings as the complex
// product, without its derivative, its zero products and its checks for
// infinities.
Complex value_at_jw(const std::vector<double>& coeffs, double w)
{
    double re = 0.0;
    double im = 0.0;
    for (double c : coeffs) {
        const double next_re = c - im * w;
        im = re * w;
        re = next_re;
    }
    return {re, im};
}

// Re(p'(s) / p(s)) for s = jw: the delay contribution of p's roots. Where
// p(jw) is exactly 0 (a root on the imaginary axis, where the phase jumps by
// pi) the root jw is divided out first: its contribution Re(jw)/|jw - jw|^2
// is 0 at every other frequency, so 0 is also its value at the jump.
double log_derivative_real(const std::vector<double>& coeffs, Complex s)
{
    PolyValue v = evaluate(coeffs, s);
    if (v.value != Complex{0.0, 0.0})
        return (v.derivative / v.value).real();
    std::vector<Complex> p(coeffs.begin(), coeffs.end());
    while (p.size() > 1 && v.value == Complex{0.0, 0.0}) {
        // Synthetic division by (x - s); the remainder is p(s) = 0.
        std::vector<Complex> quotient(p.size() - 1);
        Complex carry{0.0, 0.0};
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            carry = carry * s + p[i];
            quotient[i] = carry;
        }
        p = std::move(quotient);
        v = {Complex{0.0, 0.0}, Complex{0.0, 0.0}};
        for (const Complex& c : p) {
            v.derivative = v.derivative * s + v.value;
            v.value = v.value * s + c;
        }
    }
    if (v.value == Complex{0.0, 0.0})
        return 0.0;  // an all-zero polynomial
    return (v.derivative / v.value).real();
}

// Controllable canonical state-space form of a proper H(s):
// x' = A x + B u, y = C x + D u.
struct StateSpace {
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
    Eigen::RowVectorXd c;
    double d = 0.0;
};

// Balances the companion form by a change of state variables,
// x_i -> x_i * 2^(m*i), with 2^m near the geometric mean size of the poles:
// the first row then holds numbers near 2^m instead of up to 2^(m*n) (a
// fourth-order filter at 1 kHz has coefficients near 1e15), so the matrix
// exponentials below scale and square a few times instead of some forty.
// Scaling by powers of two is exact, and the response is the same; where
// the scaled form would not be finite, the form is left as it is.
void balance(StateSpace& ss, const std::vector<double>& den)
{
    const auto n = static_cast<int>(den.size()) - 1;
    int last = n;
    while (last > 0 && den[static_cast<std::size_t>(last)] == 0.0)
        --last;  // roots at 0 say nothing of the others' size
    if (last == 0)
        return;
    const double log2_size =
        (std::log2(std::abs(den[static_cast<std::size_t>(last)])) - std::log2(std::abs(den[0]))) / last;
    if (!std::isfinite(log2_size))
        return;
    const int limit = 900 / n;  // keeps every factor 2^(m*i) a normal double
    const int m = static_cast<int>(std::clamp(std::round(log2_size), -static_cast<double>(limit),
                                              static_cast<double>(limit)));
    if (m == 0)
        return;
    // Exact only while no entry overflows or falls below the normal range.
    const auto scale = [m](double x, Eigen::Index j, double& out) {
        out = std::ldexp(x, -m * static_cast<int>(j));
        return x == 0.0 || std::isnormal(out);
    };
    StateSpace scaled = ss;
    for (Eigen::Index j = 0; j < ss.a.cols(); ++j) {
        if (!scale(ss.a(0, j), j, scaled.a(0, j)) || !scale(ss.c(j), j, scaled.c(j)))
            return;
    }
    for (Eigen::Index i = 1; i < ss.a.rows(); ++i)
        scaled.a(i, i - 1) = std::ldexp(1.0, m);
    ss = std::move(scaled);
}

StateSpace state_space(const AnalogFilter& filter)
{
    const std::vector<double> den = without_leading_zeros(filter.den);
    const std::vector<double> num = without_leading_zeros(filter.num);
    if (den.empty())
        throw Error("The denominator is zero, so H(s) has no time response.");
    if (num.size() > den.size())
        throw Error("H(s) is improper: the numerator degree (" + std::to_string(num.size() - 1) +
                    ") is higher than the denominator degree (" +
                    std::to_string(den.size() - 1) +
                    "), so it has no step or impulse response.");

    const std::size_t n = den.size() - 1;
    const double lead = den[0];
    // Numerator padded to the denominator's length, both made monic.
    std::vector<double> b(den.size(), 0.0);
    std::copy(num.begin(), num.end(), b.end() - static_cast<std::ptrdiff_t>(num.size()));
    StateSpace ss;
    ss.d = b[0] / lead;
    const auto size = static_cast<Eigen::Index>(n);
    ss.a = Eigen::MatrixXd::Zero(size, size);
    ss.b = Eigen::VectorXd::Zero(size);
    ss.c = Eigen::RowVectorXd::Zero(size);
    if (n == 0)
        return ss;
    for (std::size_t j = 0; j < n; ++j) {
        const auto col = static_cast<Eigen::Index>(j);
        ss.a(0, col) = -den[j + 1] / lead;
        ss.c(col) = b[j + 1] / lead - ss.d * den[j + 1] / lead;
    }
    for (Eigen::Index i = 1; i < size; ++i)
        ss.a(i, i - 1) = 1.0;
    ss.b(0) = 1.0;
    balance(ss, den);
    return ss;
}

// The time grid: the span covers 7 time constants of the slowest decaying
// (or growing) pole, or 5 periods of the slowest pole on the imaginary axis,
// and 7 s when no pole sets a scale (no poles, or only poles at 0). The step
// is at most a tenth of 1/|p| for the fastest pole, with at least
// grid.min_samples and at most grid.max_samples samples (by default 1000 and
// 100000: the cap wins for poles more than ~10^4 apart).
std::vector<double> response_times(const std::vector<Complex>& pole_list, TimeGrid grid)
{
    const std::size_t min_samples = std::max<std::size_t>(grid.min_samples, 2);
    const std::size_t max_samples = std::max(grid.max_samples, min_samples);
    double span = 0.0;
    double fastest = 0.0;
    for (const Complex& p : pole_list) {
        const double modulus = std::abs(p);
        if (!(modulus > 0.0) || !std::isfinite(modulus))
            continue;
        fastest = std::max(fastest, modulus);
        const double re = std::abs(p.real());
        const double scale = re > 1e-10 * modulus
                                 ? 7.0 / re
                                 : 5.0 * 2.0 * std::numbers::pi / std::abs(p.imag());
        span = std::max(span, scale);
    }
    if (!(span > 0.0) || !std::isfinite(span))
        span = 7.0;
    std::size_t count = min_samples;
    if (fastest > 0.0) {
        // The factor keeps a product that is an integer but for rounding
        // (7/0.05 * 1 * 10) from gaining a sample.
        const double wanted = std::ceil(span * fastest * 10.0 * (1.0 - 1e-12)) + 1.0;
        count = static_cast<std::size_t>(
            std::clamp(wanted, static_cast<double>(min_samples), static_cast<double>(max_samples)));
    }
    std::vector<double> t(count);
    const double step = span / static_cast<double>(count - 1);
    for (std::size_t k = 0; k < count; ++k)
        t[k] = static_cast<double>(k) * step;
    t.back() = span;
    return t;
}

enum class Input { step, impulse };

TimeResponse simulate(const AnalogFilter& filter, Input input, TimeGrid grid)
{
    const StateSpace ss = state_space(filter);
    TimeResponse out;
    out.t_s = response_times(poles(filter), grid);
    const std::size_t count = out.t_s.size();
    out.y.assign(count, 0.0);
    const Eigen::Index n = ss.a.rows();
    if (n == 0) {
        // A constant H: the step response is D throughout; the impulse
        // response is D times an impulse at t = 0, which has no sample values.
        if (input == Input::step)
            std::fill(out.y.begin(), out.y.end(), ss.d);
        return out;
    }

    const double dt = out.t_s[1] - out.t_s[0];
    // exp([[A, B], [0, 0]] dt) holds the transition matrix and the exact
    // response to a unit input held over one step. The step and the impulse
    // response of one H share it, and the analysis asks for both in turn:
    // the last one of this thread is kept (the key is the exact bits of A, B
    // and dt, so a kept one is the one that would be computed).
    struct Transition {
        Eigen::MatrixXd a;
        Eigen::VectorXd b;
        double dt = 0.0;
        Eigen::MatrixXd phi;
        Eigen::VectorXd gamma;
    };
    thread_local Transition last;
    const auto same_bits = [](const auto& x, const auto& y) {
        return x.size() == y.size() &&
               std::memcmp(x.data(), y.data(), static_cast<std::size_t>(x.size()) * sizeof(double)) == 0;
    };
    if (!(same_bits(last.a, ss.a) && same_bits(last.b, ss.b) && std::memcmp(&last.dt, &dt, sizeof dt) == 0)) {
        Eigen::MatrixXd augmented = Eigen::MatrixXd::Zero(n + 1, n + 1);
        augmented.topLeftCorner(n, n) = ss.a * dt;
        augmented.topRightCorner(n, 1) = ss.b * dt;
        const Eigen::MatrixXd transition = matrix_exponential(augmented);
        last = Transition{ss.a, ss.b, dt, transition.topLeftCorner(n, n), transition.topRightCorner(n, 1)};
    }
    const Eigen::MatrixXd& phi = last.phi;
    const Eigen::VectorXd& gamma = last.gamma;

    // The impulse's direct part D*delta(t) has no sample values and is left
    // out; its regular part starts from x(0+) = B.
    Eigen::VectorXd x = input == Input::step ? Eigen::VectorXd::Zero(n) : ss.b;
    const double direct = input == Input::step ? ss.d : 0.0;
    Eigen::VectorXd next(n);  // one buffer for every step, not a new vector each
    for (std::size_t k = 0; k < count; ++k) {
        out.y[k] = ss.c.dot(x) + direct;
        next.noalias() = phi * x;
        if (input == Input::step)
            next += gamma;
        x.swap(next);
    }
    return out;
}

}  // namespace

std::vector<double> without_leading_zeros(std::span<const double> coeffs)
{
    const auto first = std::find_if(coeffs.begin(), coeffs.end(), [](double c) { return c != 0.0; });
    return {first, coeffs.end()};
}

bool is_real_root(Complex root)
{
    return std::abs(root.imag()) < real_root_tolerance * std::abs(root) || root.imag() == 0.0;
}

std::vector<Complex> poles(const AnalogFilter& filter)
{
    return roots(filter.den);
}

std::vector<Complex> zeros(const AnalogFilter& filter)
{
    return roots(filter.num);
}

std::vector<Complex> frequency_response(const AnalogFilter& filter, std::span<const double> w_rad_s)
{
    std::vector<Complex> h;
    h.reserve(w_rad_s.size());
    for (double w : w_rad_s)
        h.push_back(frequency_response_at(filter, w));
    return h;
}

Complex frequency_response_at(const AnalogFilter& filter, double w_rad_s)
{
    return value_at_jw(filter.num, w_rad_s) / value_at_jw(filter.den, w_rad_s);
}

std::vector<Complex> frequency_response_hz(const AnalogFilter& filter, std::span<const double> f_hz)
{
    std::vector<double> w(f_hz.size());
    for (std::size_t k = 0; k < f_hz.size(); ++k)
        w[k] = 2.0 * std::numbers::pi * f_hz[k];
    return frequency_response(filter, w);
}

std::vector<double> group_delay(const AnalogFilter& filter, std::span<const double> w_rad_s)
{
    std::vector<double> tau;
    tau.reserve(w_rad_s.size());
    for (double w : w_rad_s) {
        const Complex s{0.0, w};
        tau.push_back(log_derivative_real(filter.den, s) - log_derivative_real(filter.num, s));
    }
    return tau;
}

TimeResponse step_response(const AnalogFilter& filter, TimeGrid grid)
{
    return simulate(filter, Input::step, grid);
}

TimeResponse impulse_response(const AnalogFilter& filter, TimeGrid grid)
{
    return simulate(filter, Input::impulse, grid);
}

// The refinements of the analysis ask for many instants within a step or two
// of the sample grid, one after another. Each instant near the last one
// computed from scratch (the anchor, t0) is reached from it:
// exp(M t) v = exp(M (t - t0)) exp(M t0) v, where the short step needs no
// scaling and squaring, rather than exp(M t) v anew. "Near" keeps
// |t - t0| * |M|_1 under 2, where Eigen's exponential uses a Pade
// approximant of degree 9 or less with no squaring. An anchor is always
// computed from scratch, so no error builds up from one instant to the next.
struct ExactResponse::Impl {
    StateSpace ss;
    Eigen::MatrixXd step_matrix;  // [[A, B], [0, 0]]: exp(M t) e_n = [x(t); 1] for a unit step
    double step_norm = 0.0;       // |M|_1
    double impulse_norm = 0.0;    // |A|_1

    struct Anchor {
        double t = std::numeric_limits<double>::quiet_NaN();
        Eigen::VectorXd state;
    };
    Anchor step_anchor;
    Anchor impulse_anchor;

    static constexpr double near_norm = 2.0;

    // exp(matrix t) start, from the anchor when t is near it.
    static Eigen::VectorXd advance(const Eigen::MatrixXd& matrix, double norm, const Eigen::VectorXd& start,
                                   Anchor& anchor, double t)
    {
        if (std::isfinite(anchor.t) && std::abs(t - anchor.t) * norm <= near_norm) {
            const Eigen::MatrixXd step = matrix_exponential(matrix * (t - anchor.t));
            return step * anchor.state;
        }
        const Eigen::MatrixXd transition = matrix_exponential(matrix * t);
        Eigen::VectorXd state = transition * start;
        if (state.allFinite()) {
            anchor.t = t;
            anchor.state = state;
        }
        return state;
    }
};

ExactResponse::ExactResponse(const AnalogFilter& filter) : impl_(std::make_unique<Impl>())
{
    Impl& impl = *impl_;
    impl.ss = state_space(filter);
    const Eigen::Index n = impl.ss.a.rows();
    impl.step_matrix = Eigen::MatrixXd::Zero(n + 1, n + 1);
    impl.step_matrix.topLeftCorner(n, n) = impl.ss.a;
    impl.step_matrix.topRightCorner(n, 1) = impl.ss.b;
    if (n > 0) {
        impl.step_norm = impl.step_matrix.cwiseAbs().colwise().sum().maxCoeff();
        impl.impulse_norm = impl.ss.a.cwiseAbs().colwise().sum().maxCoeff();
    }
}

ExactResponse::~ExactResponse() = default;

double ExactResponse::step(double t_s) const
{
    Impl& impl = *impl_;
    const StateSpace& ss = impl.ss;
    const Eigen::Index n = ss.a.rows();
    if (n == 0)
        return ss.d;
    Eigen::VectorXd unit_input = Eigen::VectorXd::Zero(n + 1);
    unit_input(n) = 1.0;
    const Eigen::VectorXd x = Impl::advance(impl.step_matrix, impl.step_norm, unit_input, impl.step_anchor, t_s);
    return ss.c.dot(x.head(n)) + ss.d;
}

double ExactResponse::impulse(double t_s) const
{
    Impl& impl = *impl_;
    const StateSpace& ss = impl.ss;
    const Eigen::Index n = ss.a.rows();
    if (n == 0)
        return 0.0;
    return ss.c.dot(Impl::advance(ss.a, impl.impulse_norm, ss.b, impl.impulse_anchor, t_s));
}

std::vector<double> log_frequency_grid(double f_lo_hz, double sample_rate_hz, std::size_t count)
{
    std::vector<double> f(count);
    if (count == 0)
        return f;
    const double a = std::log10(f_lo_hz);
    const double b = std::log10(sample_rate_hz / 2.0);
    f[0] = f_lo_hz;
    if (count == 1)
        return f;
    // The ends are set exactly: 10^log10(x) may miss x by an ulp or two.
    const double step = (b - a) / static_cast<double>(count - 1);
    for (std::size_t k = 1; k + 1 < count; ++k)
        f[k] = std::pow(10.0, a + static_cast<double>(k) * step);
    f[count - 1] = sample_rate_hz / 2.0;
    return f;
}

double guarded_db(double magnitude)
{
    return 20.0 * std::log10(magnitude + 1e-10);
}

}  // namespace sorvane
