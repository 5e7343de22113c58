/*
 * Turns a filter template (edges in Hz, ripple, attenuation, band and family) into an analog H(s)
 * in coefficient form. design_filter leads the way: it checks the request, maps the edges to
 * rad/s, takes or estimates the order, shapes a low-pass prototype into the band as poles and
 * zeros, expands these into polynomials and compares both responses. It then writes the
 * coefficient texts and measures the result against the template. The helpers index the edge
 * vectors and take logarithms without checks of their own, so check_design_request has to run
 * first. An invalid request throws Error, and a valid one that cannot be delivered throws
 * DesignUnmet. No state is kept between calls.
 */
#include "dsp/filter_design.h"

#include "base/error.h"
#include "base/text_format.h"
#include "dsp/digital_filter.h"
#include "dsp/pole_zero.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <numbers>

namespace sorvane {
namespace {

constexpr double pi = std::numbers::pi;

bool is_band(FilterBand band)
{
    return band == FilterBand::bandpass || band == FilterBand::bandstop;
}

// A band-pass or band-stop of order n has a denominator of degree 2n, so the limit on the degree
// allows half as high an order there.
int highest_order(FilterBand band)
{
    return is_band(band) ? max_design_degree / 2 : max_design_degree;
}

// "a Butterworth low-pass", "an elliptic band-stop".
std::string with_article(const std::string& noun)
{
    // Lower-case vowels are enough here: family_title gives "elliptic" in lower case, and the
    // other family names start with a capital consonant.
    return (std::string("aeiou").find(noun.front()) != std::string::npos ? "an " : "a ") + noun;
}

std::string hz(double value)
{
    return shortest_number(value) + " Hz";
}

std::string db(double value)
{
    return shortest_number(value) + " dB";
}

// 10^(db/10), as the order formulas take it.
double power_ratio(double value_db)
{
    // For example 3 dB gives 1.995 and 40 dB gives 10000. The sign is dropped, so a loss may be
    // given either way round.
    return std::pow(10.0, 0.1 * std::abs(value_db));
}

// The edges of the design in rad/s: for the applied digital filter each edge
// f is pre-warped to k tan(pi f / fs), so that the bilinear transform with
// that k brings it back to f exactly; for H(s) itself, 2 pi f.
struct Edges {
    std::vector<double> pass;
    std::vector<double> stop;
};

// Where the design frequency serves the template: there the applied filter
// and H(s) agree exactly.
struct DesignFrequency {
    double hz = 1.0;
    std::string reason;
};

DesignFrequency design_frequency(const DesignTemplate& limits)
{
    switch (limits.band) {
    case FilterBand::lowpass:
    case FilterBand::highpass:
        return {limits.pass_hz[0], "the pass edge"};
    case FilterBand::bandpass:
        // Pass edges of 100 and 400 Hz give 200 Hz. The result lies between the two edges, so it
        // stays below half the sample rate whenever they do.
        return {std::sqrt(limits.pass_hz[0] * limits.pass_hz[1]), "the geometric centre of the pass band"};
    case FilterBand::bandstop:
        return {std::sqrt(limits.stop_hz[0] * limits.stop_hz[1]), "the geometric centre of the stop band"};
    }
    return {};
}

// Without k the edges are those of H(s) itself. With k the tangent needs every edge below half the
// sample rate, where it would run to infinity; check_design_request refuses such edges for the
// digital target.
Edges design_edges(const DesignRequest& request, std::optional<double> k)
{
    const auto map = [&](const std::vector<double>& f) {
        std::vector<double> w;
        for (const double v : f)
            w.push_back(k ? *k * std::tan(pi * v / request.sample_rate_hz) : 2.0 * pi * v);
        return w;
    };
    return {map(request.limits.pass_hz), map(request.limits.stop_hz)};
}

// Brent's minimisation of f on [a, b] without derivatives: golden sections
// and parabolic steps, to an absolute tolerance in x (scipy.optimize's
// fminbound with xtol = 1e-5, whose result the band-stop orders depend on).
double minimize_bounded(const std::function<double(double)>& f, double a, double b)
{
    constexpr double xatol = 1e-5;
    constexpr int max_calls = 500;
    const double sqrt_eps = std::sqrt(2.2e-16);
    // This is 0.381966, the share of the interval that a golden step cuts off. On [0, 10] the
    // first trial point is therefore 3.82.
    const double golden = 0.5 * (3.0 - std::sqrt(5.0));
    // x is the best point so far, w the second best and v the previous w. All three start at the
    // same point, so a parabola cannot be fitted before they have moved apart.
    double v = a + golden * (b - a);
    double w = v;
    double x = v;
    double fx = f(x);
    double fv = fx;
    double fw = fx;
    // d is the latest step and e the one before it. With e at zero the first pass through the loop
    // is a golden step.
    double d = 0.0;
    double e = 0.0;
    double xm = 0.5 * (a + b);
    // The tolerance has a part that grows with x, since near a minimum f cannot tell points closer
    // than about the square root of the rounding error apart.
    double tol1 = sqrt_eps * std::abs(x) + xatol / 3.0;
    double tol2 = 2.0 * tol1;
    int calls = 1;
    // The loop ends once x is near the middle of a bracket that is itself small: the distance from
    // x to the farther end is then at most tol2.
    while (std::abs(x - xm) > tol2 - 0.5 * (b - a)) {
        bool golden_step = true;
        if (std::abs(e) > tol1) {
            golden_step = false;
            // p / q is the step from x to the lowest point of the parabola through x, w and v. The
            // sign is moved into p so that q is not negative, which lets the tests below multiply
            // by q instead of dividing by a value that may be zero.
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            q = std::abs(q);
            r = e;
            e = d;
            // The parabola is trusted only when its step is less than half the step before last
            // and lands strictly inside (a, b). Otherwise a golden step is taken, so the bracket
            // keeps shrinking even where f is far from a parabola.
            if (std::abs(p) < std::abs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
                d = p / q;
                const double u = x + d;
                // A point too close to an end of the bracket is replaced by the smallest step
                // towards the middle.
                if (u - a < tol2 || b - u < tol2)
                    d = xm - x >= 0.0 ? tol1 : -tol1;
            } else {
                golden_step = true;
            }
        }
        if (golden_step) {
            // The golden step goes into the longer of the two parts on either side of x.
            e = x >= xm ? a - x : b - x;
            d = golden * e;
        }
        // The step is at least tol1 long, as a nearer point would give a value that differs from
        // f(x) by little more than rounding.
        const double u = x + (d >= 0.0 ? 1.0 : -1.0) * std::max(std::abs(d), tol1);
        const double fu = f(u);
        ++calls;
        // A trial point at least as good becomes the new x, and the old x becomes the end of the
        // bracket on the side away from it. A worse one becomes an end itself. Either way the best
        // point seen stays inside the bracket.
        if (fu <= fx) {
            (u >= x ? a : b) = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            (u < x ? a : b) = u;
            // A point that is worse than x can still replace w or v, which the next parabola is
            // drawn through. The equality tests cover the start, when these points still coincide.
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
        xm = 0.5 * (a + b);
        tol1 = sqrt_eps * std::abs(x) + xatol / 3.0;
        tol2 = 2.0 * tol1;
        // After 500 evaluations the best point found so far is returned without an error.
        if (calls >= max_calls)
            break;
    }
    return x;
}

// The selectivity of the band-stop prototype: the smaller of the two stop
// edges mapped to the low-pass prototype.
double band_stop_selectivity(const std::vector<double>& pass, const std::vector<double>& stop)
{
    // Example: pass edges 1 and 9 with stop edges 2 and 4 give 2*8/5 = 3.2 and 4*8/7 = 4.57, so
    // the selectivity is 3.2. The smaller value belongs to the stop edge that is harder to meet.
    // Stop edges strictly between the pass edges give values above 1, as real_order needs.
    double nat = std::numeric_limits<double>::infinity();
    for (const double s : stop)
        nat = std::min(nat, std::abs(s * (pass[0] - pass[1]) / (s * s - pass[0] * pass[1])));
    return nat;
}

double band_pass_selectivity(const std::vector<double>& pass, const std::vector<double>& stop)
{
    // The inverse of the band-stop mapping. Pass edges 2 and 4 with stop edges 1 and 9 give 7/2 =
    // 3.5 and 73/18 = 4.06, so the lower stop edge decides with 3.5.
    double nat = std::numeric_limits<double>::infinity();
    for (const double s : stop)
        nat = std::min(nat, std::abs((s * s - pass[0] * pass[1]) / (s * (pass[0] - pass[1]))));
    return nat;
}

enum class OrderKind { butter, cheby, ellip };

// The order, not yet rounded up, that a prototype needs for the selectivity
// nat (stop edge over pass edge of the low-pass prototype).
double real_order(OrderKind kind, double nat, double ripple_db, double attenuation_db)
{
    // nat has to exceed 1. At exactly 1 the logarithm and acosh in the denominators are zero and
    // the order has no finite value, which estimated_order catches.
    switch (kind) {
    case OrderKind::butter:
        // With 3 dB ripple, 40 dB attenuation and nat = 2 this is 4.002 / 0.602 = 6.65, so order 7
        // is needed.
        return std::log10((power_ratio(attenuation_db) - 1.0) / (power_ratio(ripple_db) - 1.0))
               / (2.0 * std::log10(nat));
    case OrderKind::cheby:
        return std::acosh(std::sqrt((power_ratio(attenuation_db) - 1.0) / (power_ratio(ripple_db) - 1.0)))
               / std::acosh(nat);
    case OrderKind::ellip: {
        // expm1(0.1 * dB * ln 10) equals 10^(dB/10) - 1 but keeps its digits for a very small
        // ripple, where the subtraction would cancel them.
        const double arg1_sq = std::expm1(0.1 * ripple_db * std::numbers::ln10)
                               / std::expm1(0.1 * attenuation_db * std::numbers::ln10);
        const double arg0_sq = 1.0 / (nat * nat);
        return elliptic_k(arg0_sq) * elliptic_k_complement(arg1_sq)
               / (elliptic_k_complement(arg0_sq) * elliptic_k(arg1_sq));
    }
    }
    return 0.0;
}

OrderKind order_kind(FilterFamily family)
{
    switch (family) {
    case FilterFamily::butterworth:
        return OrderKind::butter;
    case FilterFamily::elliptic:
        return OrderKind::ellip;
    // Both Chebyshev types land here. Bessel has no order formula, and the callers branch off
    // before asking for its kind.
    default:
        return OrderKind::cheby;
    }
}

// The pass edges the band-stop design works with: each one moved towards
// its stop edge as far as lowers the order the stop band needs (scipy's
// band-stop order estimates do this, and their natural frequencies follow
// the moved edges).
std::vector<double> optimised_band_stop_pass(OrderKind kind, std::vector<double> pass, const std::vector<double>& stop,
                                             double ripple_db, double attenuation_db)
{
    // The lower edge is moved first, and the search for the upper edge already uses its new place,
    // so the order of the two indices affects the result. Moving an edge inwards widens the pass
    // band, so the ripple limit still holds at the edge of the template.
    for (const int index : {0, 1}) {
        const auto objective = [&](double wp) {
            std::vector<double> trial = pass;
            trial[static_cast<std::size_t>(index)] = wp;
            return real_order(kind, band_stop_selectivity(trial, stop), ripple_db, attenuation_db);
        };
        // Each search runs from the pass edge to its neighbouring stop edge. Where the two meet
        // the selectivity falls to 1 and the order grows without limit, hence the small offset
        // from the stop edge.
        pass[static_cast<std::size_t>(index)] = index == 0 ? minimize_bounded(objective, pass[0], stop[0] - 1e-12)
                                                           : minimize_bounded(objective, stop[1] + 1e-12, pass[1]);
    }
    return pass;
}

double selectivity(FilterBand band, const std::vector<double>& pass, const std::vector<double>& stop)
{
    switch (band) {
    case FilterBand::lowpass:
        // The high-pass ratio is turned over so that both are above 1: a low-pass with pass 1000
        // and stop 2000 and a high-pass with pass 2000 and stop 1000 both give 2.
        return stop[0] / pass[0];
    case FilterBand::highpass:
        return pass[0] / stop[0];
    case FilterBand::bandpass:
        return band_pass_selectivity(pass, stop);
    case FilterBand::bandstop:
        return band_stop_selectivity(pass, stop);
    }
    return 0.0;
}

// The Bessel prototype of that order moved so that it loses exactly
// ripple_db at 1 rad/s (its response falls steadily, so one crossing).
Zpk ripple_placed_bessel(int order, double ripple_db)
{
    const Zpk prototype = bessel_prototype(order, BesselNorm::phase);
    // The ripple as an amplitude ratio, for example 0.708 for 3 dB.
    const double target = std::pow(10.0, -ripple_db / 20.0);
    // The crossing is bisected on the logarithm of the frequency, from 1e-6 to 1e6 rad/s. A gain
    // still above the target means that the crossing lies higher, so lo moves up. The cap of 200
    // rounds ends the search where rounding keeps the interval from getting below 1e-15.
    double lo = std::log(1e-6);
    double hi = std::log(1e6);
    for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double w = std::exp(mid);
        (std::abs(zpk_frequency_response(prototype, std::span<const double>(&w, 1)).front()) > target ? lo : hi) = mid;
    }
    // Scaling by the inverse of the crossing puts it at 1 rad/s: a crossing found at 2 scales the
    // poles by 0.5. The normalisation asked for above therefore cancels out, since it only
    // stretches the frequency axis.
    return to_lowpass(prototype, 1.0 / std::exp(0.5 * (lo + hi)));
}

Zpk to_band(const Zpk& prototype, FilterBand band, const std::vector<double>& wn)
{
    // wn must be in ascending order for the two band cases, as the bandwidth is wn[1] - wn[0].
    // Edges of 100 and 400 rad/s give a centre of 200 and a width of 300.
    switch (band) {
    case FilterBand::lowpass:
        return to_lowpass(prototype, wn[0]);
    case FilterBand::highpass:
        return to_highpass(prototype, wn[0]);
    case FilterBand::bandpass:
        return to_bandpass(prototype, std::sqrt(wn[0] * wn[1]), wn[1] - wn[0]);
    case FilterBand::bandstop:
        return to_bandstop(prototype, std::sqrt(wn[0] * wn[1]), wn[1] - wn[0]);
    }
    return prototype;
}

// The natural frequencies of a Butterworth of order n that loses exactly
// the ripple at the pass edges (buttord's rule).
std::vector<double> butterworth_natural(FilterBand band, const std::vector<double>& pass, int n, double ripple_db)
{
    // The inverse of the frequency at which the prototype of order n loses the ripple. With 1 dB
    // and n = 4 it is 0.2589^(-1/8) = 1.184, so a low-pass with its pass edge at 1000 rad/s gets
    // its natural frequency at 1184.
    const double w0 = std::pow(power_ratio(ripple_db) - 1.0, -1.0 / (2.0 * n));
    switch (band) {
    case FilterBand::lowpass:
        return {w0 * pass[0]};
    case FilterBand::highpass:
        return {pass[0] / w0};
    case FilterBand::bandstop: {
        // The band edges solve a quadratic, and one of its roots is negative, hence the absolute
        // values. Their product stays pass[0] * pass[1], so the centre of the band does not move.
        const double discr = std::sqrt((pass[1] - pass[0]) * (pass[1] - pass[0]) + 4.0 * w0 * w0 * pass[0] * pass[1]);
        std::vector<double> wn{std::abs(((pass[1] - pass[0]) + discr) / (2.0 * w0)),
                               std::abs(((pass[1] - pass[0]) - discr) / (2.0 * w0))};
        std::sort(wn.begin(), wn.end());
        return wn;
    }
    case FilterBand::bandpass: {
        std::vector<double> wn;
        // The sign -1 gives the upper edge and +1 the lower one, so the pair has to be sorted
        // before to_band takes their difference. With w0 = 1 and pass edges 100 and 400 the values
        // are 400 and 100, the pass edges themselves.
        for (const double sign : {-1.0, 1.0}) {
            const double w = sign * w0;
            wn.push_back(std::abs(-w * (pass[1] - pass[0]) / 2.0
                                  + std::sqrt(w * w / 4.0 * (pass[1] - pass[0]) * (pass[1] - pass[0]) + pass[0] * pass[1])));
        }
        std::sort(wn.begin(), wn.end());
        return wn;
    }
    }
    return {};
}

// The natural frequencies of a Chebyshev II of order n that loses exactly
// the ripple at the pass edges (cheb2ord's rule).
std::vector<double> chebyshev2_natural(FilterBand band, const std::vector<double>& pass, int n, double ripple_db,
                                       double attenuation_db)
{
    // The Chebyshev II prototype has its stop edge at 1 rad/s, and new_freq is the lower frequency
    // at which it loses just the ripple. For 1 dB, 40 dB and n = 4 it is 1 / cosh(5.974 / 4) =
    // 0.428, so a low-pass with a pass edge of 1000 is placed at 2339.
    const double new_freq = 1.0 / std::cosh(1.0 / n * std::acosh(std::sqrt((power_ratio(attenuation_db) - 1.0)
                                                                          / (power_ratio(ripple_db) - 1.0))));
    switch (band) {
    case FilterBand::lowpass:
        return {pass[0] / new_freq};
    case FilterBand::highpass:
        return {pass[0] * new_freq};
    case FilterBand::bandstop: {
        const double first = new_freq / 2.0 * (pass[0] - pass[1])
                             + std::sqrt(new_freq * new_freq * (pass[1] - pass[0]) * (pass[1] - pass[0]) / 4.0
                                         + pass[1] * pass[0]);
        // The second edge follows from the product of the pass edges, which keeps the centre of
        // the band. The first is below that centre, so the pair is already in ascending order.
        return {first, pass[1] * pass[0] / first};
    }
    case FilterBand::bandpass: {
        const double first = 1.0 / (2.0 * new_freq) * (pass[0] - pass[1])
                             + std::sqrt((pass[1] - pass[0]) * (pass[1] - pass[0]) / (4.0 * new_freq * new_freq)
                                         + pass[1] * pass[0]);
        return {first, pass[0] * pass[1] / first};
    }
    }
    return {};
}

// The pass edges a design works from: for a band-stop of the families with
// an order estimate, moved as their estimate moves them.
std::vector<double> working_pass_edges(const DesignRequest& request, const Edges& edges)
{
    // The search gives the same edges each time for the same request, so the order estimate and
    // the later design agree on them.
    if (request.limits.band == FilterBand::bandstop && request.family != FilterFamily::bessel)
        return optimised_band_stop_pass(order_kind(request.family), edges.pass, edges.stop, request.limits.ripple_db,
                                        request.limits.attenuation_db);
    return edges.pass;
}

// Returns the smallest order found, or highest_order + 1 to say that no permitted order will do.
// Callers have to compare the result with the limit, since nothing is thrown here.
int estimated_order(const DesignRequest& request, const Edges& edges)
{
    const DesignTemplate& limits = request.limits;
    if (request.family == FilterFamily::bessel) {
        // Bessel has no closed formula, so orders are tried from 1 upwards. Each prototype loses
        // the ripple at 1 rad/s, so its gain at nat is the gain at the stop edge; 40 dB of
        // attenuation asks for 0.01 or less.
        const double nat = selectivity(limits.band, edges.pass, edges.stop);
        const double limit = std::pow(10.0, -limits.attenuation_db / 20.0);
        for (int n = 1; n <= highest_order(limits.band); ++n) {
            const Zpk prototype = ripple_placed_bessel(n, limits.ripple_db);
            if (std::abs(zpk_frequency_response(prototype, std::span<const double>(&nat, 1)).front()) <= limit)
                return n;
        }
        return highest_order(limits.band) + 1;
    }
    const std::vector<double> pass = working_pass_edges(request, edges);
    const double nat = selectivity(limits.band, pass, edges.stop);
    const double n = real_order(order_kind(request.family), nat, limits.ripple_db, limits.attenuation_db);
    // An order beyond any the designer makes (edges all but touching) is
    // said as the first one too high, before it could overflow an int.
    if (!std::isfinite(n) || n > highest_order(limits.band))
        return highest_order(limits.band) + 1;
    // Rounded up, since a lower order would miss the stop band: 6.65 becomes 7. A very easy
    // template can give less than 1, which still needs one pole.
    return std::max(1, static_cast<int>(std::ceil(n)));
}

Zpk design_zpk(const DesignRequest& request, const Edges& edges, int n, bool minimum)
{
    const DesignTemplate& limits = request.limits;
    switch (request.family) {
    case FilterFamily::butterworth:
        return to_band(butterworth_prototype(n), limits.band,
                       butterworth_natural(limits.band, working_pass_edges(request, edges), n, limits.ripple_db));
    case FilterFamily::chebyshev1:
        return to_band(chebyshev1_prototype(n, limits.ripple_db), limits.band, working_pass_edges(request, edges));
    case FilterFamily::chebyshev2:
        return to_band(chebyshev2_prototype(n, limits.attenuation_db), limits.band,
                       chebyshev2_natural(limits.band, working_pass_edges(request, edges), n, limits.ripple_db,
                                          limits.attenuation_db));
    case FilterFamily::elliptic:
        return to_band(elliptic_prototype(n, limits.ripple_db, limits.attenuation_db), limits.band,
                       working_pass_edges(request, edges));
    case FilterFamily::bessel:
        // With the minimum order the Bessel is placed by the ripple, as its order estimate
        // assumed. With a given order the normalisation from the request decides what happens at
        // the pass edge.
        if (minimum)
            return to_band(ripple_placed_bessel(n, limits.ripple_db), limits.band, edges.pass);
        return to_band(bessel_prototype(n, request.bessel_norm), limits.band, edges.pass);
    }
    return {};
}

std::vector<RootGroup> root_groups(const std::vector<Complex>& roots)
{
    std::vector<RootGroup> groups;
    // Complex roots come in conjugate pairs, and the member above the axis stands for both; the
    // one below is skipped so that it is not counted twice. The roots -1+2j, -1-2j and -3 give two
    // groups.
    for (const Complex& r : roots) {
        if (r.imag() > 0.0)
            groups.push_back({r, 1});
        else if (r.imag() == 0.0)
            groups.push_back({Complex(r.real(), 0.0), 1});
    }
    return groups;
}

AnalogFilter expand(const Zpk& zpk)
{
    // The gain goes into the numerator alone, and the denominator is expanded with a factor of 1.
    return {expand_roots(root_groups(zpk.zeros), zpk.gain), expand_roots(root_groups(zpk.poles), 1.0)};
}

void require_positive(double value, const std::string& what_unit)
{
    // The negated comparison together with isfinite refuses zero, negative values, NaN and
    // infinity in one place.
    if (!std::isfinite(value) || !(value > 0.0))
        throw Error("The " + what_unit + " must be a positive finite number, not " + shortest_number(value) + ".");
}

std::string ordered_list(const std::vector<std::pair<std::string, double>>& items)
{
    std::string names;
    std::string values;
    for (const auto& [name, value] : items) {
        names += (names.empty() ? "" : " < ") + name;
        values += (values.empty() ? "" : " < ") + shortest_number(value);
    }
    return names + " (here " + values + " Hz, which is not so)";
}

}  // namespace

void check_design_request(const DesignRequest& request)
{
    const DesignTemplate& limits = request.limits;
    const bool band = is_band(limits.band);
    const std::size_t count = band ? 2 : 1;
    // The counts are checked before anything else because the code below, and the helpers later
    // on, read the edges by index.
    if (limits.pass_hz.size() != count || limits.stop_hz.size() != count)
        throw Error(std::string("A ") + std::string(band_title(limits.band)) + " filter needs "
                    + (band ? "two pass edges and two stop edges" : "one pass edge and one stop edge") + ", in Hz.");
    for (const double f : limits.pass_hz)
        require_positive(f, "pass edge (Hz)");
    for (const double f : limits.stop_hz)
        require_positive(f, "stop edge (Hz)");
    require_positive(limits.ripple_db, "pass-band ripple (dB)");
    require_positive(limits.attenuation_db, "stop-band attenuation (dB)");
    // Equal or reversed losses would bring the ratio in the order formulas to 1 or below, where
    // acosh gives zero or NaN.
    if (limits.ripple_db >= limits.attenuation_db)
        throw Error("The pass-band ripple (" + db(limits.ripple_db) + ") must be smaller than the stop-band attenuation ("
                    + db(limits.attenuation_db) + ").");
    if (band) {
        if (!(limits.pass_hz[0] < limits.pass_hz[1]))
            throw Error("The two pass edges must be in ascending order, the lower first (here " + hz(limits.pass_hz[0])
                        + ", then " + hz(limits.pass_hz[1]) + ").");
        if (!(limits.stop_hz[0] < limits.stop_hz[1]))
            throw Error("The two stop edges must be in ascending order, the lower first (here " + hz(limits.stop_hz[0])
                        + ", then " + hz(limits.stop_hz[1]) + ").");
    }
    const double p0 = limits.pass_hz[0];
    const double s0 = limits.stop_hz[0];
    // The edges must be strictly ordered, so that the selectivity of the template is above 1.
    // Touching edges are refused with the swapped ones.
    switch (limits.band) {
    case FilterBand::lowpass:
        if (!(p0 < s0))
            throw Error("For a low-pass the pass edge must lie below the stop edge (here pass " + hz(p0) + ", stop "
                        + hz(s0) + "). For the other way round choose a high-pass.");
        break;
    case FilterBand::highpass:
        if (!(s0 < p0))
            throw Error("For a high-pass the stop edge must lie below the pass edge (here stop " + hz(s0) + ", pass "
                        + hz(p0) + "). For the other way round choose a low-pass.");
        break;
    case FilterBand::bandpass:
        if (!(s0 < p0 && limits.pass_hz[1] < limits.stop_hz[1]))
            throw Error("For a band-pass the pass band must lie inside the stop edges: "
                        + ordered_list({{"stop 1", s0}, {"pass 1", p0}, {"pass 2", limits.pass_hz[1]},
                                        {"stop 2", limits.stop_hz[1]}})
                        + ". For a stop band inside the pass band choose a band-stop.");
        break;
    case FilterBand::bandstop:
        if (!(p0 < s0 && limits.stop_hz[1] < limits.pass_hz[1]))
            throw Error("For a band-stop the stop band must lie inside the pass edges: "
                        + ordered_list({{"pass 1", p0}, {"stop 1", s0}, {"stop 2", limits.stop_hz[1]},
                                        {"pass 2", limits.pass_hz[1]}})
                        + ". For a pass band inside the stop band choose a band-pass.");
        break;
    }
    // A sample rate of 0 is accepted for the analog target and means that the digital filter is
    // not checked. A negative rate is refused for either target.
    if (request.target == DesignTarget::applied_digital || request.sample_rate_hz != 0) {
        if (request.sample_rate_hz <= 0)
            throw Error("The applied digital filter needs the recording's sample rate (a positive number of Hz).");
    }
    // For the analog target the edges may lie beyond half the sample rate, as they are not
    // pre-warped then.
    if (request.target == DesignTarget::applied_digital) {
        const double nyquist = request.sample_rate_hz / 2.0;
        for (const auto* edges : {&limits.pass_hz, &limits.stop_hz})
            for (const double f : *edges)
                if (!(f < nyquist))
                    throw Error("Every edge must lie below half the sample rate (" + hz(nyquist) + "), where the "
                                "applied digital filter ends; " + hz(f) + " does not.");
    }
    // Order 0 asks for the minimum, so the range applies to other values. A band filter is also
    // held to the doubled degree.
    if (request.order != 0) {
        if (request.order < 1 || request.order > max_design_degree)
            throw Error("The order must be a whole number from 1 to " + std::to_string(max_design_degree)
                        + " (or the minimum).");
        if (band && 2 * request.order > max_design_degree)
            throw Error(std::string("A ") + std::string(band_title(limits.band)) + " of order "
                        + std::to_string(request.order) + " has a denominator of degree "
                        + std::to_string(2 * request.order) + "; the highest degree is "
                        + std::to_string(max_design_degree) + ", so its order is at most "
                        + std::to_string(max_design_degree / 2) + ".");
    }
}

// The result can be one above the highest permitted order, when no permitted order meets the
// template. It does not show whether the coefficients of that order are accurate enough, which
// design_filter checks.
int minimum_order(const DesignRequest& request)
{
    check_design_request(request);
    const DesignFrequency fd = design_frequency(request.limits);
    std::optional<double> k;
    if (request.target == DesignTarget::applied_digital)
        k = bilinear_constant(request.sample_rate_hz, fd.hz);
    return estimated_order(request, design_edges(request, k));
}

// Compares the response computed from the polynomial coefficients with the one computed from the
// roots. Rounding in the expansion can spoil the coefficients at a high order, and the roots are
// the reference. Both frequency limits must be positive, as their logarithms are taken.
bool coefficients_match_roots(const AnalogFilter& filter, const Zpk& zpk, double w_lo_rad_s, double w_hi_rad_s)
{
    constexpr std::size_t grid_points = 512;
    std::vector<double> w;
    w.reserve(grid_points + 3 * (zpk.poles.size() + zpk.zeros.size()));
    const double a = std::log10(w_lo_rad_s);
    const double b = std::log10(w_hi_rad_s);
    for (std::size_t i = 0; i < grid_points; ++i)
        w.push_back(std::pow(10.0, a + (b - a) * static_cast<double>(i) / (grid_points - 1)));
    // A root close to the axis makes a resonance (or a notch) narrower than
    // any grid step; there a small error in a coefficient moves the response
    // most, so its centre and half-power points are always checked.
    for (const auto* roots : {&zpk.poles, &zpk.zeros})
        for (const Complex& root : *roots) {
            // For a root at -1+100j the points are about 99, 100 and 101 rad/s. Points outside the
            // range are left out.
            const double centre = std::abs(root);
            const double half_width = std::abs(root.real());
            for (const double at : {centre - half_width, centre, centre + half_width})
                if (at >= w_lo_rad_s && at <= w_hi_rad_s)
                    w.push_back(at);
        }
    const std::vector<Complex> from_roots = zpk_frequency_response(zpk, w);
    const std::vector<Complex> from_texts = frequency_response(filter, w);
    double peak = 0.0;
    for (const Complex& h : from_roots)
        peak = std::max(peak, std::abs(h));
    // Gains more than 120 dB below the peak are raised to this floor on both sides, so differences
    // deep in a stop band or at an exact zero do not count.
    const double floor = peak * 1e-6;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double r = std::max(std::abs(from_roots[i]), floor);
        const double t = std::max(std::abs(from_texts[i]), floor);
        // 0.01 dB is about 0.12 percent in amplitude. The comparison is written negated so that a
        // NaN in either response fails the check; std::max with the response as its first argument
        // passes a NaN through.
        if (!std::isfinite(t) || !(std::abs(20.0 * std::log10(t / r)) <= 0.01))
            return false;
    }
    return true;
}

// Runs the whole design in a fixed order and either returns a complete result or throws. An order
// that was given is designed even when it misses the template; meets_template then tells the
// caller so.
DesignResult design_filter(const DesignRequest& request)
{
    check_design_request(request);
    const DesignTemplate& limits = request.limits;
    DesignResult result;
    const DesignFrequency fd = design_frequency(limits);
    result.design_freq_hz = fd.hz;
    result.design_freq_reason = fd.reason;
    const bool digital_target = request.target == DesignTarget::applied_digital;
    std::optional<double> k;
    if (digital_target)
        k = bilinear_constant(request.sample_rate_hz, fd.hz);
    // The edges are mapped once, and the estimate, the design and the search for a lower order
    // below share them.
    const Edges edges = design_edges(request, k);

    result.minimum_order = request.order == 0;
    result.order = result.minimum_order ? estimated_order(request, edges) : request.order;
    const int degree_factor = is_band(limits.band) ? 2 : 1;
    result.degree = degree_factor * result.order;
    const std::string title = std::string(family_title(request.family)) + " " + std::string(band_title(limits.band));
    // An order given in the request has already passed this limit, so the error comes from an
    // estimate of highest_order + 1.
    if (result.order > highest_order(limits.band))
        throw DesignUnmet("This template needs " + with_article(title) + " of order above "
                          + std::to_string(highest_order(limits.band)) + ", more than the highest denominator degree ("
                          + std::to_string(max_design_degree) + "). Widen the transition band between pass and stop "
                          "edges, allow more ripple or ask for less attenuation.");

    std::vector<double> all_edges = edges.pass;
    all_edges.insert(all_edges.end(), edges.stop.begin(), edges.stop.end());
    // The check range reaches two decades beyond the outer edges: edges of 1000 and 2000 rad/s are
    // checked from 10 to 200000.
    const double w_lo = *std::min_element(all_edges.begin(), all_edges.end()) / 100.0;
    const double w_hi = *std::max_element(all_edges.begin(), all_edges.end()) * 100.0;

    result.zpk = design_zpk(request, edges, result.order, result.minimum_order);
    // Every family's poles lie in the left half-plane; edges so far apart
    // that their product leaves double precision (a stop edge of 1e194 Hz)
    // can push them across, or out of the numbers altogether (pass edges of
    // 2e-312 Hz and 3e26 Hz give infinite poles and zeros that are not a
    // number), and such a design is never delivered.
    const auto finite = [](const Complex& r) { return std::isfinite(r.real()) && std::isfinite(r.imag()); };
    // Finiteness is tested before the sign, because a real part of minus infinity would pass the
    // half-plane test below.
    if (!std::all_of(result.zpk.poles.begin(), result.zpk.poles.end(), finite) ||
        !std::all_of(result.zpk.zeros.begin(), result.zpk.zeros.end(), finite) || !std::isfinite(result.zpk.gain))
        throw DesignUnmet("The edges are too far apart to design this filter in double precision (a pole or zero "
                          "came out infinite or not a number). Bring the edges closer together.");
    for (const Complex& pole : result.zpk.poles)
        if (!(pole.real() < 0.0))
            throw DesignUnmet("The edges are too far apart to design this filter in double precision (a pole came out "
                              "with a real part of " + fixed(pole.real(), 3) + ", not in the left half-plane). Bring the edges "
                              "closer together.");
    result.filter = expand(result.zpk);
    if (!coefficients_match_roots(result.filter, result.zpk, w_lo, w_hi)) {
        int highest = 0;
        // Looks downwards for the nearest order whose coefficients still match, to name it in the
        // message. The design itself is not replaced by the lower order, and 0 means that none was
        // found.
        for (int n = result.order - 1; n >= 1 && highest == 0; --n) {
            const Zpk lower = design_zpk(request, edges, n, result.minimum_order);
            if (coefficients_match_roots(expand(lower), lower, w_lo, w_hi))
                highest = n;
        }
        throw DesignUnmet("Order " + std::to_string(result.order) + " is too high for coefficient form: the "
                          "polynomial's response differs from that of its roots by more than 0.01 dB. "
                          + (highest > 0 ? "The highest order that works for this " + title + " is "
                                               + std::to_string(highest) + "."
                                         : std::string("No order works for this ") + title + "."));
    }
    result.numerator_text = coefficients_text(result.filter.num);
    result.denominator_text = coefficients_text(result.filter.den);

    result.analog = analog_margin(limits, result.filter);
    // The digital margin needs a known sample rate and a design frequency below half of it.
    // Without a rate the result simply has no digital part; with the frequency too high a note
    // says why.
    if (request.sample_rate_hz > 0 && fd.hz < request.sample_rate_hz / 2.0)
        result.digital = digital_margin(limits, result.filter, DigitalDesign{request.sample_rate_hz, fd.hz});
    else if (request.sample_rate_hz > 0)
        result.notes.push_back("The design frequency lies at or beyond half the sample rate: the applied filter "
                               "is not checked.");
    // The optional is sure to hold a value for the digital target: the request check has required
    // a positive rate and edges below half of it, and the design frequency lies at or between
    // those edges.
    result.meets_template = digital_target ? result.digital->meets() : result.analog.meets();

    if (request.family == FilterFamily::bessel && result.minimum_order)
        result.notes.push_back("A Bessel filter of the minimum order is placed so that the pass edges lose exactly "
                               "the ripple; its normalisation changes nothing then.");
    // The note applies to a given order as well as to the minimum, since design_zpk uses the moved
    // edges in both cases.
    if (limits.band == FilterBand::bandstop && request.family != FilterFamily::bessel)
        result.notes.push_back("The pass edges were moved towards the stop band as far as lowers the order; the "
                               "template is unchanged.");
    return result;
}

// Names must match exactly, including case. An unknown name gives nullopt, which leaves the error
// message to the caller.
std::optional<FilterFamily> family_from_name(std::string_view name)
{
    if (name == "butter")
        return FilterFamily::butterworth;
    if (name == "cheby1")
        return FilterFamily::chebyshev1;
    if (name == "cheby2")
        return FilterFamily::chebyshev2;
    if (name == "ellip")
        return FilterFamily::elliptic;
    if (name == "bessel")
        return FilterFamily::bessel;
    return std::nullopt;
}

std::optional<FilterBand> band_from_name(std::string_view name)
{
    if (name == "lowpass")
        return FilterBand::lowpass;
    if (name == "highpass")
        return FilterBand::highpass;
    if (name == "bandpass")
        return FilterBand::bandpass;
    if (name == "bandstop")
        return FilterBand::bandstop;
    return std::nullopt;
}

std::optional<BesselNorm> bessel_norm_from_name(std::string_view name)
{
    if (name == "phase")
        return BesselNorm::phase;
    if (name == "delay")
        return BesselNorm::delay;
    if (name == "mag")
        return BesselNorm::magnitude;
    return std::nullopt;
}

// The views point to string literals, so they stay valid after the call. The empty string covers a
// value outside the enumeration.
std::string_view family_title(FilterFamily family)
{
    switch (family) {
    case FilterFamily::butterworth:
        return "Butterworth";
    case FilterFamily::chebyshev1:
        return "Chebyshev I";
    case FilterFamily::chebyshev2:
        return "Chebyshev II";
    case FilterFamily::elliptic:
        return "elliptic";
    case FilterFamily::bessel:
        return "Bessel";
    }
    return "";
}

std::string design_title(const DesignRequest& request, const DesignResult& result)
{
    std::string text = std::string(family_title(request.family)) + " " + std::string(band_title(request.limits.band))
                       + ", order " + std::to_string(result.order)
                       + (result.minimum_order ? " (the minimum)" : " (as given)");
    // The degree is added when it differs from the order, as it does for the two band types:
    // "Elliptic band-stop, order 4 (the minimum), denominator degree 8".
    if (result.degree != result.order)
        text += ", denominator degree " + std::to_string(result.degree);
    // Puts a capital on "elliptic", which is kept in lower case for use inside a sentence. The
    // cast to unsigned char is needed because toupper is undefined for negative values.
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    return text;
}

std::string_view band_title(FilterBand band)
{
    switch (band) {
    case FilterBand::lowpass:
        return "low-pass";
    case FilterBand::highpass:
        return "high-pass";
    case FilterBand::bandpass:
        return "band-pass";
    case FilterBand::bandstop:
        return "band-stop";
    }
    return "";
}

}  // namespace sorvane
