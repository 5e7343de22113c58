/*
 * Derives time-domain figures of an analogue filter (rise, overshoot, undershoot, settling, peak,
 * decay) and writes them as report text. Each response is first sampled on the caller's grid; the
 * samples locate a level crossing or an extreme, and the exact response is then searched between
 * the neighbouring samples, within the grid's limit on refinements. The stability verdict comes
 * first: for a filter that does not settle, the figures stop early and the text says why. The
 * formatters read only the figure structs, and analyze_time_domain joins their output in a fixed
 * order: step, impulse, second order.
 */
#include "dsp/report.h"

#include "base/text_format.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <numbers>

namespace sorvane {

namespace {

// The instant between a and b where g changes sign (g(a) and g(b) on
// different sides of 0, or one of them 0), by the Illinois variant of
// regula falsi on the exact response: superlinear, and never leaves the
// bracket. At most max_steps evaluations of g.
double crossing(const std::function<double(double)>& g, double a, double b, double ga, double gb,
                int max_steps)
{
    // An end that is already a root needs no evaluation of g; when both ends are 0, the first one
    // wins.
    if (ga == 0.0)
        return a;
    // Besides a root at b, this catches ends on the same side of 0 and NaN end values, because the
    // negated comparison is true for NaN. The caller then gets b, the later sample instant.
    if (gb == 0.0 || !(ga * gb < 0.0))
        return b;
    // The tolerance is relative to the instants, so it suits microseconds as well as hours: a
    // bracket near t = 2 stops at a width of 2e-13.
    const double tolerance = 1e-13 * std::max(std::abs(a), std::abs(b));
    for (int i = 0; i < std::min(100, max_steps) && std::abs(b - a) > tolerance; ++i) {
        // The chord through both ends is cut with zero. With a = 1, b = 2, ga = -1 and gb = 3, c =
        // 2 - 3 * 1 / 4 = 1.25. The denominator cannot be 0, as ga and gb keep opposite signs.
        const double c = b - gb * (b - a) / (gb - ga);
        const double gc = g(c);
        // A value that is not finite tells no side of the root, so the search ends there instead
        // of carrying it into the next chord.
        if (gc == 0.0 || !std::isfinite(gc))
            return c;
        // The root lies between c and the old b, so the old b becomes the other end. The ends may
        // now be in reverse order, which is why the loop tests |b - a|.
        if (gc * gb < 0.0) {
            a = b;
            ga = gb;
        } else {
            // The end a stays for another round. Halving its stored value, not g itself, pulls the
            // next chord's zero towards a; without it one end could stay put and convergence would
            // drop to linear.
            ga /= 2.0;
        }
        b = c;
        gb = gc;
    }
    // After the loop b is the newest estimate, whichever side of the root it is on.
    return b;
}

// The largest value of f on [a, b] around a sampled maximum, by golden
// section search on the exact response. At most max_steps evaluations of f
// (at least the first two).
struct Extreme {
    double t = 0.0;
    // Measured on the function that was searched, such as sign * y, -sign * y or |y|, so callers
    // may have to undo the sign before reporting it.
    double value = 0.0;
};

// Each step drops the outer part of the bracket beside the lower of two inner points. It expects a
// single maximum between a and b, which the callers approximate by passing the neighbours of the
// highest sample.
Extreme refined_maximum(const std::function<double(double)>& f, double a, double b, Extreme sampled,
                        int max_steps)
{
    // About 0.618. On the bracket [0, 1] the inner points are c = 0.382 and d = 0.618.
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double fc = f(c);
    double fd = f(d);
    // Two evaluations are already spent on c and d, so a max_steps of 2 or less skips the loop and
    // only those two compete with the sample.
    for (int i = 0; i < std::min(60, max_steps - 2) && b - a > 1e-12 * b; ++i) {
        if (fc > fd) {
            // The maximum is in [a, d]. Since ratio * ratio = 1 - ratio, the old c is just where
            // the new d belongs: [0, 1] shrinks to [0, 0.618], whose d is 0.382. Its value is
            // reused, so a step costs one evaluation.
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = f(c);
        } else {
            // The mirror case, also taken on a tie; here the old d serves as the new c.
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = f(d);
        }
    }
    // Starting from the sample means the refinement can never report less than what was already
    // seen, and a NaN candidate loses the comparison.
    Extreme best = sampled;
    for (const Extreme candidate : {Extreme{c, fc}, Extreme{d, fd}})
        if (candidate.value > best.value)
            best = candidate;
    return best;
}

// The first sample index at which `inside` holds and keeps holding to the
// end; 0 when it holds throughout, size when it fails at the last sample.
template <typename Predicate>
std::size_t last_entry(const std::vector<double>& y, Predicate inside)
{
    // Each failure moves the answer just past itself. For outside, inside, outside, inside, inside
    // it goes to 1, then 3, and 3 is returned.
    std::size_t entered = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
        if (!inside(y[i]))
            entered = i + 1;
    return entered;
}

// H(0) of a stable H: num(0) / den(0), the last coefficients (a stable H has
// no pole at 0); the direct gain when H has no poles.
double dc_gain(const AnalogFilter& filter)
{
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    if (num.empty())
        return 0.0;
    // At s = 0 all but the constant terms vanish: (2s + 6) / (s + 3) gives 6 / 3 = 2. The
    // denominator must have at least one coefficient left here.
    return num.back() / den.back();
}

// y(0+) of the step, and the area of the impulse at t = 0: the direct term
// of a biproper H, 0 for a strictly proper one.
double direct_term(const AnalogFilter& filter)
{
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    // Equal lengths mean equal degrees only once leading zeros are gone, hence the stripping
    // before the comparison.
    if (num.empty() || den.empty() || num.size() != den.size())
        return 0.0;
    // The ratio of the highest coefficients is the limit of H for large s: (2s + 1) / (s + 3)
    // gives 2.
    return num.front() / den.front();
}

}  // namespace

Settling settling_of(const AnalogFilter& filter)
{
    return stability_figures(filter).settling;
}

// There are four outcomes. A filter that does not settle returns with only its settling kind; a
// zero steady state returns with that flag; nullopt means that no finite steady state exists or
// the grid never reaches the 10 % or 90 % level; otherwise the figures are filled in, the settling
// time only if it is found.
std::optional<StepFigures> step_figures(const AnalogFilter& filter, TimeGrid grid)
{
    const TimeResponse step = step_response(filter, grid);
    StepFigures out;
    out.settling = settling_of(filter);
    if (out.settling != Settling::settles)
        return out;
    out.initial_value = direct_term(filter);

    const std::vector<double>& t = step.t_s;
    const std::vector<double>& y = step.y;
    const ExactResponse exact(filter);
    const double ss = dc_gain(filter);
    out.steady_state = ss;
    double largest = 0.0;
    for (double v : y)
        largest = std::max(largest, std::abs(v));
    if (!std::isfinite(ss) || std::isnan(largest))
        return std::nullopt;  // no steady state to rise to
    // The test is relative to the largest sample, so rounding left in the coefficients does not
    // pass for a steady state: with a largest value of 5, anything up to 5e-9 counts as zero. It
    // also catches a response that is zero throughout, so the divisions by target below never see
    // 0.
    if (std::abs(ss) <= 1e-9 * largest) {
        out.zero_steady_state = true;
        return out;
    }

    // Rise time and overshoot are read on y / sign(ss), so that an
    // inverting H has the figures of its non-inverting twin.
    const double sign = ss < 0.0 ? -1.0 : 1.0;
    // Positive from here on. For ss = -2, sign is -1 and target is 2, and a sample of -1.8 reads
    // as 1.8, exactly the 90 % level.
    const double target = sign * ss;
    const auto first_at_least = [&](double level) {
        std::size_t i = 0;
        // Written as a negated >= so that a NaN sample is stepped over and not taken as reaching
        // the level.
        while (i < y.size() && !(sign * y[i] >= level))
            ++i;
        return i;
    };
    const auto rise_to = [&](double level) {
        const std::size_t i = first_at_least(level);
        // NaN stands for a level that is never reached on the grid; it is turned into nullopt once
        // both levels have been tried.
        if (i == y.size())
            return std::nan("");
        // The first sample is already at the level, as after a jump at the start, and there is no
        // earlier sample to form a bracket with.
        if (i == 0)
            return t[0];
        // Subtracting the level turns the instant into a root. Sample i is the first at or above
        // the level, so it and sample i - 1 enclose the crossing.
        const auto g = [&](double time) { return sign * exact.step(time) - level; };
        return crossing(g, t[i - 1], t[i], sign * y[i - 1] - level, sign * y[i] - level, grid.max_refinements);
    };
    const double t10 = rise_to(0.1 * target);
    const double t90 = rise_to(0.9 * target);
    if (std::isnan(t10) || std::isnan(t90))
        return std::nullopt;
    out.rise_time_s = t90 - t10;
    out.t10_s = t10;
    out.t90_s = t90;

    // The strict comparison keeps the earliest of equal maxima.
    std::size_t at_peak = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        if (sign * y[i] > sign * y[at_peak])
            at_peak = i;
    Extreme peak{t[at_peak], sign * y[at_peak]};
    // Refining needs a neighbour on both sides. A maximum at either end, such as the last sample
    // of a response that creeps up to its final value, is kept as sampled.
    if (at_peak > 0 && at_peak + 1 < y.size())
        peak = refined_maximum([&](double time) { return sign * exact.step(time); }, t[at_peak - 1],
                               t[at_peak + 1], peak, grid.max_refinements);
    // With target 2 and a peak of 2.3 the overshoot is 0.3 / 2 = 15 %.
    out.overshoot_percent = peak.value > target ? (peak.value - target) / target * 100.0 : 0.0;
    out.peak = sign * peak.value;
    out.peak_time_s = peak.t;

    // Undershoot from rest (y = 0 before the step): the lowest value on the
    // side away from the steady state, y(0+) included.
    std::size_t at_low = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        if (sign * y[i] < sign * y[at_low])
            at_low = i;
    // The sign is flipped, so the lowest point becomes a maximum and the same search applies.
    Extreme low{t[at_low], -sign * y[at_low]};
    if (at_low > 0 && at_low + 1 < y.size())
        low = refined_maximum([&](double time) { return -sign * exact.step(time); }, t[at_low - 1],
                              t[at_low + 1], low, grid.max_refinements);
    // For ss = -2 and a response that first rises to +0.1, low.value is 0.1 and target is 2,
    // giving 5 %. A response that never crosses to the far side has low.value at or below 0 and
    // reports 0.
    out.undershoot_percent = low.value > 0.0 ? low.value / target * 100.0 : 0.0;

    // Settling: the instant after which the response stays inside the band.
    const double band = 0.02 * std::abs(ss);
    // For ss = 2 the band runs from 1.96 to 2.04. If the last sample is still outside it,
    // last_entry returns y.size(), the settling time stays unset and format_step leaves its line
    // out.
    const std::size_t settled = last_entry(y, [&](double v) { return std::abs(v - ss) <= band; });
    if (settled == 0) {
        out.settling_time_s = t[0];
    } else if (settled < y.size()) {
        // Positive outside the band and at most 0 inside. Sample settled - 1 is the last one
        // outside, so the final entry lies between it and sample settled.
        const auto g = [&](double time) { return std::abs(exact.step(time) - ss) - band; };
        out.settling_time_s = crossing(g, t[settled - 1], t[settled], std::abs(y[settled - 1] - ss) - band,
                                       std::abs(y[settled] - ss) - band, grid.max_refinements);
    }
    return out;
}

ImpulseFigures impulse_figures(const AnalogFilter& filter, TimeGrid grid)
{
    const TimeResponse impulse = impulse_response(filter, grid);
    ImpulseFigures out;
    out.settling = settling_of(filter);
    // Set before the stability check, because format_impulse reports the direct term of an
    // unstable filter too.
    out.direct_term = direct_term(filter);
    if (out.settling != Settling::settles)
        return out;
    const std::vector<double>& t = impulse.t_s;
    const std::vector<double>& y = impulse.y;
    std::size_t at_peak = 0;
    bool any_nan = false;
    for (std::size_t i = 0; i < y.size(); ++i) {
        any_nan = any_nan || std::isnan(y[i]);
        if (std::abs(y[i]) > std::abs(y[at_peak]))
            at_peak = i;
    }
    // A NaN sample makes any comparison for the peak meaningless, so the peak itself becomes NaN
    // and no decay time is given.
    if (any_nan) {
        out.peak = std::nan("");
        return out;
    }
    const ExactResponse exact(filter);
    // Falls back to zeros for an empty grid, where at_peak = 0 would index past the end.
    Extreme peak{t.empty() ? 0.0 : t[at_peak], y.empty() ? 0.0 : std::abs(y[at_peak])};
    if (at_peak > 0 && at_peak + 1 < y.size())
        peak = refined_maximum([&](double time) { return std::abs(exact.impulse(time)); }, t[at_peak - 1],
                               t[at_peak + 1], peak, grid.max_refinements);
    out.peak = peak.value;
    out.peak_time_s = peak.t;
    // With ten samples or fewer no decay time is attempted, and its line is absent from the text.
    if (y.size() > 10) {
        // Decay: the instant after which |y| stays within 5 % of the peak.
        const double level = 0.05 * out.peak;
        // A peak of 40 gives a level of 2. The cases match those of the settling time: inside from
        // the start, entered between two samples, or not yet inside at the last sample, which
        // leaves the time unset.
        const std::size_t decayed = last_entry(y, [&](double v) { return std::abs(v) <= level; });
        if (decayed == 0) {
            out.decay_time_s = t[0];
        } else if (decayed < y.size()) {
            const auto g = [&](double time) { return std::abs(exact.impulse(time)) - level; };
            out.decay_time_s = crossing(g, t[decayed - 1], t[decayed], std::abs(y[decayed - 1]) - level,
                                        std::abs(y[decayed]) - level, grid.max_refinements);
        }
    }
    return out;
}

std::optional<SecondOrderFigures> second_order_figures(const AnalogFilter& filter)
{
    const std::vector<double> den = without_leading_zeros(filter.den);
    // Exactly three coefficients means degree two; other orders have no single frequency and
    // damping pair.
    if (den.size() != 3)
        return std::nullopt;
    const double a = den[0], b = den[1], c = den[2];
    if (!(c / a > 0.0))
        return std::nullopt;  // a pole at 0 or real poles on both sides: no wn
    SecondOrderFigures out;
    // Compares the denominator, divided by a, with s^2 + 2 * zeta * wn * s + wn^2. For 1, 2, 4
    // this gives wn = 2, zeta = 2 / (2 * 2) = 0.5 and a damped frequency of 2 * sqrt(0.75) =
    // 1.732.
    out.natural_frequency_rad_s = std::sqrt(c / a);
    // + 0.0 turns the -0.0 of b = -0.0 into 0.0.
    out.damping_ratio = b / a / (2.0 * out.natural_frequency_rad_s) + 0.0;
    const double zeta = out.damping_ratio;
    // Coefficients typed for zeta = 1 (1, 0.2, 0.01) land within rounding of it.
    constexpr double tolerance = 1e-9;
    // The order matters: the tolerance around 1 is tested before zeta < 1, or a value such as 1 -
    // 1e-10 would be called underdamped.
    if (zeta < 0.0)
        out.damping = Damping::unstable;
    else if (zeta == 0.0)
        out.damping = Damping::undamped;
    else if (std::abs(zeta - 1.0) <= tolerance)
        out.damping = Damping::critically_damped;
    else if (zeta < 1.0)
        out.damping = Damping::underdamped;
    else
        out.damping = Damping::overdamped;
    // Only in these two cases is 1 - zeta * zeta sure to be positive; in the others the field
    // stays unset and format_second_order omits the line.
    if (out.damping == Damping::undamped || out.damping == Damping::underdamped)
        out.damped_frequency_rad_s = out.natural_frequency_rad_s * std::sqrt(1.0 - zeta * zeta);
    return out;
}

namespace {

std::string no_figures(Settling s, const char* which)
{
    // Both calls for a settling filter are avoided by the check in format_step; the empty string
    // covers that case all the same.
    switch (s) {
    case Settling::grows:
        return std::string("  → The response grows without bound (see the stability analysis): no ") + which + "\n";
    case Settling::ramps:
        return std::string("  → The response ramps without bound (a pole at s = 0): no ") + which + "\n";
    case Settling::oscillates:
        return std::string("  → The response oscillates forever (poles on the imaginary axis): no ") + which + "\n";
    case Settling::settles:
        break;
    }
    return {};
}

}  // namespace

std::string format_step(const StepFigures& f)
{
    std::string out = "Step Response Characteristics:\n";
    if (f.settling != Settling::settles)
        return out + no_figures(f.settling, "steady state, rise time, overshoot or settling time");
    // Prepared once because both the zero and the nonzero steady-state texts can include it, each
    // only when the output really jumps.
    const std::string initial = "  → Initial value: y(0+) = " + fixed_no_minus_zero(f.initial_value, 3) +
                                " (the direct term of H: the output jumps there at t = 0)\n";
    if (f.zero_steady_state) {
        out += "  → Steady-state value: " + fixed_no_minus_zero(f.steady_state, 3) + "\n";
        if (f.initial_value != 0.0)
            out += initial;
        return out + "  → Rise time, overshoot and settling time: not defined, as the response returns to 0\n";
    }
    // The exact comparison with 0 works because rise_to hands back t[0] itself when the first
    // sample is already at the level, without any search.
    if (f.t90_s == 0.0 && f.initial_value != 0.0)
        out += "  → Rise time (10%-90%): none: the output jumps past 90% of the steady state at t = 0\n";
    else
        out += "  → Rise time (10%-90%): " + time_text(f.rise_time_s) + "\n";
    out += "  → Steady-state value: " + fixed_no_minus_zero(f.steady_state, 3) + "\n";
    if (f.initial_value != 0.0)
        out += initial;
    if (f.overshoot_percent > 0.0)
        out += "  → Overshoot: " + fixed_no_minus_zero(f.overshoot_percent, 1) + "% (peak " +
               fixed_no_minus_zero(f.peak, 3) + " at " + time_text(f.peak_time_s) + ")\n";
    else
        out += "  → Overshoot: 0% (no overshoot)\n";
    if (f.undershoot_percent > 0.0)
        out += "  → Undershoot: " + fixed_no_minus_zero(f.undershoot_percent, 1) +
               "% (the response first moves away from its final value)\n";
    else
        out += "  → Undershoot: 0% (no undershoot)\n";
    if (f.settling_time_s)
        out += "  → Settling time (2% band): " + time_text(*f.settling_time_s) + "\n";
    return out;
}

std::string format_impulse(const ImpulseFigures& f)
{
    std::string out = "\nImpulse Response Characteristics:\n";
    if (f.direct_term != 0.0)
        out += "  → Direct term: " + fixed_no_minus_zero(f.direct_term, 3) +
               "·δ(t) at t = 0 (an impulse in the output; the figures below are of the rest)\n";
    if (f.settling == Settling::grows)
        return out + "  → The response grows without bound: no peak amplitude or decay time\n";
    if (f.settling != Settling::settles)
        return out + "  → The response does not die away: no peak amplitude or decay time\n";
    // A filter that is a pure gain: its whole impulse response is the direct term, so a peak of 0
    // would say nothing.
    if (f.direct_term != 0.0 && f.peak == 0.0)
        return out + "  → Nothing besides the impulse: no peak amplitude or decay time\n";
    out += "  → Peak amplitude: " + fixed_no_minus_zero(f.peak, 3) + "\n";
    if (f.decay_time_s)
        out += "  → Decay time (to 5%): " + time_text(*f.decay_time_s) + "\n";
    return out;
}

std::string format_second_order(const SecondOrderFigures& f)
{
    std::string out = "\nSecond-Order System Analysis:\n";
    out += "  → Natural frequency: ωn = " + fixed_no_minus_zero(f.natural_frequency_rad_s, 3) + " rad/s (" +
           fixed_no_minus_zero(f.natural_frequency_rad_s / (2.0 * std::numbers::pi), 3) + " Hz)\n";
    out += "  → Damping ratio: ζ = " + fixed_no_minus_zero(f.damping_ratio, 3) + "\n";
    switch (f.damping) {
    case Damping::unstable: out += "  → System type: Unstable (ζ < 0: the response grows)\n"; break;
    case Damping::undamped: out += "  → System type: Undamped (ζ = 0: oscillates forever at ωn)\n"; break;
    case Damping::underdamped: out += "  → System type: Underdamped (oscillatory)\n"; break;
    case Damping::critically_damped:
        out += "  → System type: Critically damped (ζ = 1: a double real pole, no oscillation)\n";
        break;
    case Damping::overdamped: out += "  → System type: Overdamped (ζ > 1: two real poles, no oscillation)\n"; break;
    }
    if (f.damped_frequency_rad_s)
        out += "  → Damped frequency: ωd = " + fixed_no_minus_zero(*f.damped_frequency_rad_s, 3) + " rad/s\n";
    return out;
}

std::string analyze_time_domain(const AnalogFilter& filter, TimeGrid grid)
{
    std::string out;
    try {
        if (const std::optional<StepFigures> step = step_figures(filter, grid))
            out += format_step(*step);
        out += format_impulse(impulse_figures(filter, grid));
        if (const std::optional<SecondOrderFigures> pair = second_order_figures(filter))
            out += format_second_order(*pair);
    } catch (const std::exception& e) {
        // Sections already appended to out are kept, and the message follows them. An absent step
        // or second-order result, in contrast, just drops its section.
        out += "Error in time domain analysis: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
