/*
 * Computes filters as lists of complex roots plus a real gain. A caller takes one of the prototype
 * functions, may pass its result through one of the band transformations, and can then evaluate it
 * with zpk_frequency_response; no state is kept between calls. The prototypes work out only the
 * upper half-plane roots and let push_pair add the conjugates. inverted_roots and split_roots rely
 * on this: they skip roots with a negative imaginary part and rebuild them from their partners, so
 * a lower root without a partner would vanish. The elliptic design rests on the AGM for K(m), the
 * Landen sequence for the inverse of sn and the nome series for the degree equation. The Bessel
 * design finds its roots numerically instead.
 */
#include "dsp/filter_prototypes.h"

#include "base/error.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorvane {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double ln10 = std::numbers::ln10;

// 10^(x/10) - 1 without losing the digits of a small x (a ripple of 0.001 dB).
double power_ratio_minus_one(double db)
{
    return std::expm1(0.1 * db * ln10);
}

Complex product_of_negated(const std::vector<Complex>& roots)
{
    // An empty list gives 1, so the gain formulas also hold for a prototype without finite zeros.
    Complex product{1.0, 0.0};
    for (const Complex& r : roots)
        product *= -r;
    return product;
}

// Each root in the upper half-plane followed by its exact conjugate, so that
// the pairs stay exact whatever rounding made them.
void push_pair(std::vector<Complex>& roots, Complex upper)
{
    roots.push_back(upper);
    roots.push_back(std::conj(upper));
}

// Arithmetic-geometric mean of a and b (both >= 0).
double agm(double a, double b)
{
    // Both means converge quadratically, so a few rounds are enough. The cap of 64 ends the loop
    // if rounding keeps the two apart by a last bit, which the tolerance of 1e-16 does not allow
    // for.
    for (int i = 0; i < 64 && std::abs(a - b) > 1e-16 * a; ++i) {
        const double next_a = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = next_a;
    }
    return a;
}

// The inverse of sn for a complex argument w, through the descending Landen
// sequence of the modulus: sn^-1(w, m) = K(m) * (2/pi) asin(w_last).
Complex inverse_sn(Complex w, double m)
{
    const double k = std::sqrt(m);
    // At modulus 1, sn is tanh, and the Landen sequence would stay at 1 and never reach 0.
    if (k >= 1.0)
        return std::atanh(w);
    // sqrt(1 - x^2) in factored form, which keeps its digits when x is close to 1.
    const auto complement = [](Complex x) { return std::sqrt((1.0 - x) * (1.0 + x)); };
    std::vector<double> moduli{k};
    // Each modulus is roughly a quarter of the square of the one before: 0.5, 0.0718, 0.00129,
    // 4.2e-7 and so on, until 1 - kp rounds to exactly 0. Only a modulus extremely close to 1 uses
    // up the 12 entries.
    while (moduli.back() != 0.0 && moduli.size() < 12) {
        const double kp = std::sqrt((1.0 - moduli.back()) * (1.0 + moduli.back()));
        moduli.push_back((1.0 - kp) / (1.0 + kp));
    }
    if (moduli.back() != 0.0)
        throw Error("the elliptic design did not converge for this ripple and attenuation");
    // Each step carries w from modulus i to modulus i + 1, hence the bound one short of the end.
    // At the final modulus 0, sn is the plain sine, which is why asin finishes the job.
    for (std::size_t i = 0; i + 1 < moduli.size(); ++i)
        w = 2.0 * w / ((1.0 + moduli[i + 1]) * (1.0 + complement(moduli[i] * w)));
    return elliptic_k(m) * (2.0 / pi) * std::asin(w);
}

// Solves n K(m)/K(1-m) = K(m1)/K(1-m1) for m through the nomes (q = q1^(1/n)),
// the degree equation of the elliptic filter.
double elliptic_degree(int n, double m1)
{
    // K(1 - m1) is taken from m1 itself, because m1 is tiny for a high attenuation and would lose
    // its digits in 1 - m1.
    const double q1 = std::exp(-pi * elliptic_k_complement(m1) / elliptic_k(m1));
    const double q = std::pow(q1, 1.0 / n);
    // m is the fourth power of a ratio of theta functions of q. The numerator sums q^0, q^2, q^6,
    // q^12..., the denominator 1 + 2q + 2q^4 + 2q^9...; the exponents grow quadratically, so short
    // sums suffice.
    double num = 0.0;
    for (int i = 0; i <= 7; ++i)
        num += std::pow(q, i * (i + 1));
    double den = 1.0;
    for (int i = 1; i <= 8; ++i)
        den += 2.0 * std::pow(q, i * i);
    return 16.0 * q * std::pow(num / den, 4);
}

// The reverse Bessel polynomial theta_n(s), highest power first: the
// coefficient of s^k is (2n - k)! / (2^(n-k) k! (n-k)!).
std::vector<long double> reverse_bessel_polynomial(int n)
{
    // For n = 2: k = 0 gives 3 * 4 / 4 = 3, k = 1 gives 2 * 3 / 2 = 3 and k = 2 gives 1 * 2 / 2 =
    // 1, stored as {1, 3, 3} for s^2 + 3s + 3.
    std::vector<long double> coefficients(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        long double value = 1.0L;
        for (int i = n - k + 1; i <= 2 * n - k; ++i)
            value *= static_cast<long double>(i);   // (2n-k)! / (n-k)!
        for (int i = 1; i <= k; ++i)
            value /= static_cast<long double>(i);
        value /= std::pow(2.0L, n - k);
        coefficients[static_cast<std::size_t>(n - k)] = value;
    }
    return coefficients;
}

// theta_n(x) and its derivative by the three-term recurrence
// theta_k = (2k - 1) theta_{k-1} + x^2 theta_{k-2}, far better conditioned
// near the roots than the expanded coefficients.
std::pair<std::complex<long double>, std::complex<long double>> reverse_bessel_value(int n,
                                                                                      std::complex<long double> x)
{
    // Starts from theta_0 = 1 and theta_1 = x + 1 with their slopes 0 and 1. For n = 1 the loop
    // does not run and theta_1 is returned as it is.
    std::complex<long double> older = 1.0L;
    std::complex<long double> older_slope = 0.0L;
    std::complex<long double> old = x + 1.0L;
    std::complex<long double> old_slope = 1.0L;
    if (n == 0)
        return {older, older_slope};
    for (int k = 2; k <= n; ++k) {
        const long double c = static_cast<long double>(2 * k - 1);
        const std::complex<long double> value = c * old + x * x * older;
        // The recurrence differentiated term by term; it needs the old values, so it must come
        // before the shift below.
        const std::complex<long double> slope = c * old_slope + 2.0L * x * older + x * x * older_slope;
        older = old;
        older_slope = old_slope;
        old = value;
        old_slope = slope;
    }
    return {old, old_slope};
}

std::complex<long double> polish_root(int n, std::complex<long double> x)
{
    for (int iteration = 0; iteration < 30; ++iteration) {
        const auto [value, slope] = reverse_bessel_value(n, x);
        // A zero slope would make the Newton step a division by zero, so the current estimate is
        // kept.
        if (slope == std::complex<long double>(0.0L))
            break;
        const std::complex<long double> step = value / slope;
        x -= step;
        if (std::abs(step) <= 1e-19L * std::abs(x))
            break;
    }
    return x;
}

// Roots of theta_n: the eigenvalues of its companion matrix, each polished
// by Newton's method in extended precision, conjugates made exact.
std::vector<Complex> reverse_bessel_roots(int n)
{
    const std::vector<long double> poly = reverse_bessel_polynomial(n);
    AnalogFilter filter{{1.0}, {}};
    for (const long double c : poly)
        filter.den.push_back(static_cast<double>(c));
    std::vector<Complex> roots;
    for (const Complex& r : poles(filter)) {
        // Only the upper member of each pair is polished; push_pair restores the lower one.
        if (r.imag() < 0.0)
            continue;
        std::complex<long double> x{r.real(), r.imag()};
        x = polish_root(n, x);
        // The eigenvalue decides whether the root is real. Newton's method with real coefficients
        // keeps a real start on the real axis, so the kind of root does not change while
        // polishing.
        if (r.imag() == 0.0)
            roots.emplace_back(static_cast<double>(x.real()), 0.0);
        else
            push_pair(roots, Complex(static_cast<double>(x.real()), static_cast<double>(std::abs(x.imag()))));
    }
    // A real root that came back with a small imaginary part, or a pair that collapsed onto the
    // axis, would usually change the count, which must equal the order.
    if (roots.size() != static_cast<std::size_t>(n))
        throw Error("the Bessel polynomial of order " + std::to_string(n) + " lost a root");
    return roots;
}

double magnitude_of(const Zpk& zpk, double w)
{
    return std::abs(zpk_frequency_response(zpk, std::span<const double>(&w, 1)).front());
}

// The transformed roots of a band transformation: each root r of the
// scaled prototype gives r +- sqrt(r^2 - w0^2).
std::vector<Complex> split_roots(const std::vector<Complex>& scaled, double w0)
{
    std::vector<Complex> out;
    out.reserve(2 * scaled.size());
    for (const Complex& r : scaled) {
        if (r.imag() < 0.0)
            continue;   // made from its partner below
        // The two results have the sum 2r and the product w0^2. With w0 = 3, r = -5 gives root 4
        // and the real roots -1 and -9; with w0 = 2, r = -1 gives the pair -1 +- 1.732i.
        const Complex root = std::sqrt(r * r - w0 * w0);
        const Complex a = r + root;
        const Complex b = r - root;
        if (r.imag() == 0.0) {
            // A real root gives two real roots or one conjugate pair.
            if (root.imag() == 0.0) {
                out.emplace_back(a.real(), 0.0);
                out.emplace_back(b.real(), 0.0);
            } else {
                // The square root may land on either side of the real axis, depending on the sign
                // of a zero imaginary part, so abs picks the upper member.
                push_pair(out, Complex(r.real(), std::abs(root.imag())));
            }
        } else {
            // A pair r, conj(r) gives a, b and their conjugates.
            for (const Complex& c : {a, b}) {
                // A value that lands on the axis coincides with its conjugate and is stored twice,
                // so that each pair still yields four roots.
                if (c.imag() == 0.0) {
                    out.emplace_back(c.real(), 0.0);
                    out.emplace_back(c.real(), 0.0);
                } else {
                    // One of the two can lie in the lower half-plane: r = 1.5i with w0 = 2 gives
                    // root 2.5i, so a = 4i and b = -i, stored as +-4i and +-i.
                    push_pair(out, Complex(c.real(), std::abs(c.imag())));
                }
            }
        }
    }
    return out;
}

}  // namespace

double elliptic_k(double m)
{
    if (m >= 1.0)
        return std::numeric_limits<double>::infinity();
    return pi / (2.0 * agm(1.0, std::sqrt(1.0 - m)));
}

double elliptic_k_complement(double p)
{
    // K grows without bound as its parameter nears 1, that is, as p nears 0.
    if (p <= 0.0)
        return std::numeric_limits<double>::infinity();
    // For p = 1e-20, 1 - p rounds to 1 and elliptic_k would return infinity; sqrt(p) keeps the
    // finite value.
    return pi / (2.0 * agm(1.0, std::sqrt(p)));
}

JacobiValues jacobi_elliptic(double u, double m, double m_c)
{
    // At m = 1 the functions become hyperbolic: sn is tanh, cn and dn are both sech.
    if (m_c <= 0.0) {
        const double sech = 1.0 / std::cosh(u);
        return {std::tanh(u), sech, sech};
    }
    // The arithmetic-geometric mean scale, then back down through the
    // amplitudes (Abramowitz and Stegun 16.4).
    std::vector<double> a{1.0};
    std::vector<double> c{std::sqrt(std::max(m, 0.0))};
    double b = std::sqrt(m_c);
    // a and c are kept for every level because the way back down needs them. For m = 0 the loop
    // does not run, phi is u, and sn and cn are the plain sine and cosine.
    while (std::abs(c.back()) > 1e-16 && a.size() < 40) {
        const double next_a = 0.5 * (a.back() + b);
        c.push_back(0.5 * (a.back() - b));
        b = std::sqrt(a.back() * b);
        a.push_back(next_a);
    }
    const std::size_t steps = a.size() - 1;
    // The amplitude at the deepest level is 2^steps * a * u. The loop then goes from level n to n
    // - 1 and stops before the unsigned index reaches 0.
    double phi = std::ldexp(a.back() * u, static_cast<int>(steps));
    for (std::size_t n = steps; n >= 1; --n)
        phi = 0.5 * (phi + std::asin(c[n] / a[n] * std::sin(phi)));
    const double sn = std::sin(phi);
    const double cn = std::cos(phi);
    // dn^2 = 1 - m sn^2 = cn^2 + m_c sn^2: no cancellation for m near 1.
    return {sn, cn, std::sqrt(cn * cn + m_c * sn * sn)};
}

Zpk butterworth_prototype(int order)
{
    Zpk out;
    // Only the negative m are visited, and m = 0, which an odd order has, is the real pole added
    // afterwards. Order 3 visits m = -2: the angle is -60 degrees and the pair -0.5 +- 0.866i.
    for (int m = -order + 1; m < 0; m += 2) {
        const double angle = pi * m / (2.0 * order);
        push_pair(out.poles, Complex(-std::cos(angle), std::abs(std::sin(angle))));
    }
    if (order % 2 == 1)
        out.poles.emplace_back(-1.0, 0.0);
    // All poles lie on the unit circle, so the product of the negated poles is 1 and so is the
    // gain at 0 rad/s.
    out.gain = 1.0;
    return out;
}

Zpk chebyshev1_prototype(int order, double ripple_db)
{
    const double eps_sq = power_ratio_minus_one(ripple_db);
    // The poles lie on an ellipse with half-axes sinh(mu) along the real axis and cosh(mu) along
    // the imaginary one; a smaller ripple gives a larger mu.
    const double mu = std::asinh(1.0 / std::sqrt(eps_sq)) / order;
    Zpk out;
    for (int m = -order + 1; m < 0; m += 2) {
        const double theta = pi * m / (2.0 * order);
        push_pair(out.poles, Complex(-std::sinh(mu) * std::cos(theta), std::abs(std::cosh(mu) * std::sin(theta))));
    }
    if (order % 2 == 1)
        out.poles.emplace_back(-std::sinh(mu), 0.0);
    out.gain = product_of_negated(out.poles).real();
    // An even order starts at the bottom of the ripple. With a ripple of 3.01 dB, eps_sq is 1 and
    // the gain is divided by 1.414.
    if (order % 2 == 0)
        out.gain /= std::sqrt(1.0 + eps_sq);
    return out;
}

Zpk chebyshev2_prototype(int order, double attenuation_db)
{
    const double mu = std::asinh(std::sqrt(power_ratio_minus_one(attenuation_db))) / order;
    Zpk out;
    for (int m = -order + 1; m < 0; m += 2) {
        // For an odd order, m = 0 would need 1 / sin(0), a zero at infinity. It is left out, so an
        // odd order has one zero fewer than poles.
        push_pair(out.zeros, Complex(0.0, std::abs(1.0 / std::sin(m * pi / (2.0 * order)))));
        const double angle = pi * m / (2.0 * order);
        const Complex warped{-std::sinh(mu) * std::cos(angle), std::cosh(mu) * std::abs(std::sin(angle))};
        const Complex pole = 1.0 / warped;
        push_pair(out.poles, Complex(pole.real(), std::abs(pole.imag())));
    }
    if (order % 2 == 1)
        out.poles.emplace_back(-1.0 / std::sinh(mu), 0.0);
    out.gain = (product_of_negated(out.poles) / product_of_negated(out.zeros)).real();
    return out;
}

Zpk elliptic_prototype(int order, double ripple_db, double attenuation_db)
{
    Zpk out;
    const double eps_sq = power_ratio_minus_one(ripple_db);
    // A first-order section has no ripple to shape: the pole at -1/eps alone gives -ripple_db at 1
    // rad/s, and attenuation_db has no influence.
    if (order == 1) {
        out.poles.emplace_back(-std::sqrt(1.0 / eps_sq), 0.0);
        out.gain = -out.poles.front().real();
        return out;
    }
    const double eps = std::sqrt(eps_sq);
    const double selectivity_sq = eps_sq / power_ratio_minus_one(attenuation_db);
    // Written as a negation so that a NaN, from infinity divided by infinity, is refused along
    // with 0.
    if (!(selectivity_sq > 0.0))
        throw Error("no elliptic filter has this ripple and attenuation");
    const double k_selectivity = elliptic_k(selectivity_sq);
    const double m = elliptic_degree(order, selectivity_sq);
    const double capk = elliptic_k(m);
    const double r = inverse_sn(Complex(0.0, 1.0 / eps), selectivity_sq).imag();
    // Turns the inverse sn of i/eps, a purely imaginary number, into the common shift of all
    // poles, rescaled from the quarter period of the selectivity to that of m.
    const double v0 = capk * r / (order * k_selectivity);
    const JacobiValues v = jacobi_elliptic(v0, 1.0 - m, m);
    // An even order visits j = 1, 3, ... and an odd one j = 0, 2, ..., where j = 0 is the real
    // pole. There sn is 0, so the test below adds no zero for it.
    for (int j = 1 - order % 2; j < order; j += 2) {
        const JacobiValues e = jacobi_elliptic(j * capk / order, m, 1.0 - m);
        if (std::abs(e.sn) > 2e-16)
            push_pair(out.zeros, Complex(0.0, std::abs(1.0 / (std::sqrt(m) * e.sn))));
        const double denom = 1.0 - (e.dn * v.sn) * (e.dn * v.sn);
        const Complex pole{-(e.cn * e.dn * v.sn * v.cn) / denom, -(e.sn * v.dn) / denom};
        if (j == 0)
            out.poles.emplace_back(pole.real(), 0.0);
        else
            push_pair(out.poles, Complex(pole.real(), std::abs(pole.imag())));
    }
    out.gain = (product_of_negated(out.poles) / product_of_negated(out.zeros)).real();
    if (order % 2 == 0)
        out.gain /= std::sqrt(1.0 + eps_sq);
    return out;
}

Zpk bessel_prototype(int order, BesselNorm norm)
{
    Zpk out;
    out.poles = reverse_bessel_roots(order);
    // theta_n(0), which is also the product of the negated poles: 3 for order 2, 15 for order 3.
    // As the gain it makes H(0) = 1.
    const double a_last = static_cast<double>(reverse_bessel_polynomial(order).back());
    switch (norm) {
    case BesselNorm::delay:
        out.gain = a_last;
        break;
    case BesselNorm::phase: {
        // Scaling each of the n poles by a_last^(-1/n) brings their product to 1, so a gain of 1
        // keeps H(0) = 1.
        const double scale = std::pow(a_last, -1.0 / order);
        for (Complex& p : out.poles)
            p *= scale;
        out.gain = 1.0;
        break;
    }
    case BesselNorm::magnitude: {
        out.gain = a_last;
        // The gain falls steadily from 1 at 0 rad/s: bisect in log w for
        // the -3.01 dB point.
        double lo = std::log(1e-3);
        double hi = std::log(1e3);
        // The bracket is 13.8 wide in log w, so about 54 halvings reach the tolerance. lo keeps a
        // gain above the -3.01 dB level and hi one at or below it.
        for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
            const double mid = 0.5 * (lo + hi);
            (magnitude_of(out, std::exp(mid)) > std::sqrt(0.5) ? lo : hi) = mid;
        }
        const double w3 = std::exp(0.5 * (lo + hi));
        for (Complex& p : out.poles)
            p /= w3;
        // Dividing n poles by w3 divides their product by w3^n, and the gain must follow to keep
        // H(0) = 1.
        out.gain = std::pow(w3, -order) * a_last;
        break;
    }
    }
    return out;
}

Zpk to_lowpass(const Zpk& prototype, double w0)
{
    Zpk out = prototype;
    for (Complex& z : out.zeros)
        z *= w0;
    for (Complex& p : out.poles)
        p *= w0;
    // Each pole scales the denominator by w0 and each zero the numerator, so only the excess of
    // poles counts: three poles and no zero at w0 = 2 multiply the gain by 8.
    out.gain *= std::pow(w0, static_cast<double>(prototype.poles.size()) - static_cast<double>(prototype.zeros.size()));
    return out;
}

// w / r for every root, each pair computed once from its upper member and
// completed by its exact conjugate.
static std::vector<Complex> inverted_roots(const std::vector<Complex>& roots, double w)
{
    std::vector<Complex> out;
    out.reserve(roots.size());
    for (const Complex& r : roots) {
        if (r.imag() == 0.0)
            out.emplace_back(w / r.real(), 0.0);
        else if (r.imag() > 0.0)
            push_pair(out, std::conj(w / r));
    }
    return out;
}

Zpk to_highpass(const Zpk& prototype, double w0)
{
    Zpk out;
    out.zeros = inverted_roots(prototype.zeros, w0);
    out.poles = inverted_roots(prototype.poles, w0);
    for (std::size_t i = prototype.zeros.size(); i < prototype.poles.size(); ++i)
        out.zeros.emplace_back(0.0, 0.0);
    // High frequencies map to 0 rad/s of the prototype, so the new gain is the prototype's
    // response there.
    out.gain = prototype.gain * (product_of_negated(prototype.zeros) / product_of_negated(prototype.poles)).real();
    return out;
}

Zpk to_bandpass(const Zpk& prototype, double w0, double bw)
{
    // Setting a root p equal to (s^2 + w0^2) / (bw s) gives s^2 - bw p s + w0^2 = 0, whose
    // solutions are what split_roots computes from r = p bw / 2.
    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    for (const Complex& z : prototype.zeros)
        zeros.push_back(z * (bw / 2.0));
    for (const Complex& p : prototype.poles)
        poles.push_back(p * (bw / 2.0));
    Zpk out;
    out.zeros = split_roots(zeros, w0);
    out.poles = split_roots(poles, w0);
    // Unsigned, so the prototype must not have more zeros than poles.
    const std::size_t excess = prototype.poles.size() - prototype.zeros.size();
    for (std::size_t i = 0; i < excess; ++i)
        out.zeros.emplace_back(0.0, 0.0);
    out.gain = prototype.gain * std::pow(bw, static_cast<double>(excess));
    return out;
}

Zpk to_bandstop(const Zpk& prototype, double w0, double bw)
{
    Zpk out;
    // Here the quadratic is s^2 - (bw / p) s + w0^2 = 0, so split_roots receives the inverted
    // roots bw / (2p).
    out.zeros = split_roots(inverted_roots(prototype.zeros, bw / 2.0), w0);
    out.poles = split_roots(inverted_roots(prototype.poles, bw / 2.0), w0);
    const std::size_t excess = prototype.poles.size() - prototype.zeros.size();
    for (std::size_t i = 0; i < excess; ++i)
        push_pair(out.zeros, Complex(0.0, w0));
    // Both 0 and infinity map to 0 rad/s of the prototype, so its response there is the gain of
    // the outer pass bands.
    out.gain = prototype.gain * (product_of_negated(prototype.zeros) / product_of_negated(prototype.poles)).real();
    return out;
}

std::vector<Complex> zpk_frequency_response(const Zpk& zpk, std::span<const double> w_rad_s)
{
    std::vector<Complex> h(w_rad_s.size());
    for (std::size_t i = 0; i < w_rad_s.size(); ++i) {
        const Complex s{0.0, w_rad_s[i]};
        Complex value{zpk.gain, 0.0};
        // Alternate the factors so that the partial products stay in range.
        std::size_t iz = 0;
        std::size_t ip = 0;
        // Each list has its own index, so once the shorter one runs out the rest of the longer one
        // is still applied.
        while (iz < zpk.zeros.size() || ip < zpk.poles.size()) {
            if (iz < zpk.zeros.size())
                value *= s - zpk.zeros[iz++];
            if (ip < zpk.poles.size())
                value /= s - zpk.poles[ip++];
        }
        h[i] = value;
    }
    return h;
}

}  // namespace sorvane
