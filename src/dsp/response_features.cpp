#include "dsp/response_features.h"

#include "base/error.h"
#include "dsp/report.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace sorvane {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double inf = std::numeric_limits<double>::infinity();
// A root counts as lying on the jw axis when |Re| <= axis_tolerance |r|:
// the roots of a polynomial with only even powers come out of the
// eigenvalue solver with a real part of rounding size, not 0.
constexpr double axis_tolerance = 1e-8;
constexpr double all_pass_tolerance_db = 0.01;
// A corner's "-3 dB" is the half-power point, |H| / sqrt(2): 3.0103 dB. The
// 3 dB that tells a low-pass floor or a notch from a ripple is a plain 3.
const double half_power_db = 10.0 * std::log10(2.0);
constexpr double band_edge_db = 3.0;
constexpr double shape_level_db = 40.0;

bool on_axis(Complex r)
{
    return std::abs(r.real()) <= axis_tolerance * std::abs(r);
}

std::size_t trailing_zeros(const std::vector<double>& c)
{
    std::size_t k = 0;
    while (k < c.size() && c[c.size() - 1 - k] == 0.0)
        ++k;
    return k;
}

// The frequencies (Hz) of the jw-axis roots above 0, one per conjugate pair.
std::vector<double> axis_frequencies(const std::vector<Complex>& roots)
{
    std::vector<double> out;
    for (const Complex& r : roots)
        if (r != Complex{} && on_axis(r) && r.imag() > 0.0)
            out.push_back(r.imag() / two_pi);
    std::sort(out.begin(), out.end());
    return out;
}

bool any_within(const std::vector<double>& fs, double a, double b)
{
    return std::any_of(fs.begin(), fs.end(), [&](double f) { return f > a && f < b; });
}

// Bisection in log f of a function that changes sign between a and b.
template <typename F>
double bisect_log(F g, double a, double b)
{
    double ga = g(a);
    for (int i = 0; i < 200 && b / a - 1.0 > 1e-14; ++i) {
        const double m = std::sqrt(a * b);
        const double gm = g(m);
        if (gm == 0.0)
            return m;
        if ((gm > 0.0) == (ga > 0.0)) {
            a = m;
            ga = gm;
        } else {
            b = m;
        }
    }
    return std::sqrt(a * b);
}

// Golden-section search for the largest value of f on [a, b] (in log f).
template <typename F>
std::pair<double, double> maximise_log(F f, double a, double b)
{
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double la = std::log(a), lb = std::log(b);
    double lc = lb - ratio * (lb - la), ld = la + ratio * (lb - la);
    double fc = f(std::exp(lc)), fd = f(std::exp(ld));
    for (int i = 0; i < 200 && lb - la > 1e-13; ++i) {
        if (fc > fd) {
            lb = ld;
            ld = lc;
            fd = fc;
            lc = lb - ratio * (lb - la);
            fc = f(std::exp(lc));
        } else {
            la = lc;
            lc = ld;
            fc = fd;
            ld = la + ratio * (lb - la);
            fd = f(std::exp(ld));
        }
    }
    return fc > fd ? std::pair{std::exp(lc), fc} : std::pair{std::exp(ld), fd};
}

// The frequencies the searches step over: `per_decade` a decade from a
// thousandth of the lowest root frequency to a thousand times the highest, and
// around every complex root a few of its half-widths either side, so that
// no peak, dip or crossing of a narrow resonance falls between two of them.
std::vector<double> search_nodes(const std::vector<Complex>& roots, int per_decade)
{
    std::vector<double> feature;
    for (const Complex& r : roots) {
        // A root at s = 0 has no frequency, and one too large for a double
        // (a leading coefficient next to nothing) none the grid can hold.
        if (r == Complex{} || !std::isfinite(std::abs(r)))
            continue;
        feature.push_back(std::abs(r) / two_pi);
        if (r.imag() > 0.0)
            feature.push_back(r.imag() / two_pi);
    }
    // A frequency too small for a double to hold (a root's part below the
    // smallest normal number) marks no place on a logarithmic grid either.
    std::erase_if(feature, [](double f) { return !(f > 0.0); });
    if (feature.empty())
        return {};
    const auto [lo, hi] = std::minmax_element(feature.begin(), feature.end());
    const double a = std::log10(*lo) - 3.0;
    const double b = std::log10(*hi) + 3.0;
    // Beyond sixty decades (roots spread over the range of a double) the
    // nodes thin out rather than grow without end; the nodes beside each
    // complex root below still catch its features.
    const auto count = static_cast<std::size_t>(std::ceil(std::min(b - a, 60.0) * static_cast<double>(std::max(per_decade, 1)))) + 1;
    std::vector<double> out;
    out.reserve(count + feature.size() + 16 * roots.size());
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(std::pow(10.0, a + (b - a) * static_cast<double>(i) / static_cast<double>(count - 1)));
    const std::ptrdiff_t grid = static_cast<std::ptrdiff_t>(out.size());  // already in order
    for (const Complex& r : roots) {
        if (r.imag() <= 0.0 || !std::isfinite(std::abs(r)))
            continue;
        const double centre = r.imag() / two_pi;
        const double half = std::abs(r.real()) / two_pi;
        out.push_back(centre);
        out.push_back(std::abs(r) / two_pi);
        for (const double k : {0.05, 0.2, 0.5, 1.0, 2.0, 4.0, 8.0}) {
            out.push_back(centre + k * half);
            if (centre - k * half > 0.0)
                out.push_back(centre - k * half);
        }
    }
    std::sort(out.begin() + grid, out.end());
    std::inplace_merge(out.begin(), out.begin() + grid, out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Sign changes of g between neighbouring nodes, each refined by bisection;
// intervals holding a jw-axis root are skipped (the root is the feature).
// at_nodes[i] is g(nodes[i]), made by the caller, who may share it.
template <typename F>
std::vector<double> sign_changes(F g, const std::vector<double>& nodes, const std::vector<double>& at_nodes,
                                 const std::vector<double>& skip)
{
    std::vector<double> out;
    double prev_f = 0.0, prev_g = std::nan("");
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const double f = nodes[i];
        const double v = at_nodes[i];
        if (std::isnan(v))
            continue;
        if (!std::isnan(prev_g) && prev_g != 0.0 && v != 0.0 && (prev_g > 0.0) != (v > 0.0) &&
            !any_within(skip, prev_f, f))
            out.push_back(bisect_log(g, prev_f, f));
        if (v != 0.0) {
            prev_f = f;
            prev_g = v;
        }
    }
    return out;
}

double ratio_db(double num, double den)
{
    return 20.0 * std::log10(std::abs(num / den));
}

Flatness flatness_of(double ripple_db)
{
    if (ripple_db < 0.1)
        return Flatness::excellent;
    if (ripple_db < 1.0)
        return Flatness::good;
    if (ripple_db < 3.0)
        return Flatness::acceptable;
    return Flatness::poor;
}

PhaseLinearity linearity_of(double percent)
{
    if (percent < 5.0)
        return PhaseLinearity::excellent;
    if (percent < 25.0)
        return PhaseLinearity::good;
    return PhaseLinearity::poor;
}

// The roots that turn the phase smoothly: neither at 0 nor on the jw axis.
std::vector<Complex> off_axis(const std::vector<Complex>& roots)
{
    std::vector<Complex> out;
    std::copy_if(roots.begin(), roots.end(), std::back_inserter(out),
                 [](const Complex& r) { return r != Complex{} && !on_axis(r); });
    return out;
}

// delay_from_roots on roots already passed through off_axis: the searches
// evaluate the delay at thousands of frequencies, the roots are sorted once.
double delay_off_axis(const std::vector<Complex>& zero_list, const std::vector<Complex>& pole_list, double f_hz)
{
    const double w = two_pi * f_hz;
    double tau = 0.0;
    const auto term = [&](const Complex& r) {
        const double d = w - r.imag();
        return r.real() / (d * d + r.real() * r.real());
    };
    for (const Complex& z : zero_list)
        tau += term(z);
    for (const Complex& p : pole_list)
        tau -= term(p);
    return tau;
}

}  // namespace

double gain_db(const AnalogFilter& filter, double f_hz)
{
    return 20.0 * std::log10(std::abs(frequency_response_at(filter, 2.0 * std::numbers::pi * f_hz)));
}

double delay_from_roots(const std::vector<Complex>& zero_list, const std::vector<Complex>& pole_list,
                        double f_hz)
{
    return delay_off_axis(off_axis(zero_list), off_axis(pole_list), f_hz);
}

ResponseFeatures response_features(const AnalogFilter& filter, int sample_rate, FrequencySearchGrid grid)
{
    if (sample_rate <= 0)
        throw Error("no sample rate is set");
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    if (den.empty())
        throw Error("the denominator is zero");
    ResponseFeatures out;
    out.order = den.size() - 1;
    if (num.empty()) {
        out.type = FilterType::zero;
        return out;
    }
    out.numerator_degree = num.size() - 1;
    const std::size_t z0 = trailing_zeros(num);
    const std::size_t p0 = trailing_zeros(den);
    out.low_asymptote_db_per_decade = 20 * (static_cast<int>(z0) - static_cast<int>(p0));
    out.high_asymptote_db_per_decade =
        20 * (static_cast<int>(out.numerator_degree) - static_cast<int>(out.order));
    if (z0 == p0)
        out.dc_gain_db = ratio_db(num[num.size() - 1 - z0], den[den.size() - 1 - p0]);
    if (out.numerator_degree == out.order)
        out.hf_gain_db = ratio_db(num.front(), den.front());

    const std::vector<Complex> zero_list = zeros(filter);
    const std::vector<Complex> pole_list = poles(filter);
    out.axis_zeros_hz = axis_frequencies(zero_list);
    out.axis_poles_hz = axis_frequencies(pole_list);
    std::vector<Complex> roots = zero_list;
    roots.insert(roots.end(), pole_list.begin(), pole_list.end());
    std::vector<double> skip = out.axis_zeros_hz;
    skip.insert(skip.end(), out.axis_poles_hz.begin(), out.axis_poles_hz.end());
    const std::vector<double> nodes = search_nodes(roots, grid.nodes_per_decade);

    const auto gain = [&](double f) { return gain_db(filter, f); };
    const auto slope = [&](double f) {
        const double s = log_magnitude_slope(zero_list, pole_list, f);
        return std::abs(s) < 1e-9 ? 0.0 : s;
    };
    std::vector<double> slope_at_nodes(nodes.size());
    std::transform(nodes.begin(), nodes.end(), slope_at_nodes.begin(), slope);
    for (const double f : sign_changes(slope, nodes, slope_at_nodes, skip)) {
        // A peak where the slope falls through 0, a dip where it rises.
        const double below = slope(f * (1.0 - 1e-9));
        out.extremes.push_back({f, gain(f), below > 0.0});
    }
    // The gain at the nodes, made when a level is first looked for and
    // shared by the levels after it.
    std::vector<double> gain_at_nodes;
    std::vector<double> at_nodes;
    const auto crossings = [&](double level) {
        if (gain_at_nodes.size() != nodes.size()) {
            gain_at_nodes.resize(nodes.size());
            std::transform(nodes.begin(), nodes.end(), gain_at_nodes.begin(), gain);
        }
        at_nodes.resize(nodes.size());
        std::transform(gain_at_nodes.begin(), gain_at_nodes.end(), at_nodes.begin(),
                       [&](double g) { return g - level; });
        return sign_changes([&](double f) { return gain(f) - level; }, nodes, at_nodes, {});
    };

    // The class, from the asymptotes first, then from the levels.
    const int low = out.low_asymptote_db_per_decade;
    const int high = out.high_asymptote_db_per_decade;
    if (out.order == 0 && out.numerator_degree == 0) {
        out.type = FilterType::constant_gain;
    } else if (low == 0 && high == 0) {
        const double g0 = *out.dc_gain_db;
        const double ginf = *out.hf_gain_db;
        const bool flat = std::abs(g0 - ginf) <= all_pass_tolerance_db && out.axis_zeros_hz.empty() &&
                          out.axis_poles_hz.empty() &&
                          std::all_of(out.extremes.begin(), out.extremes.end(), [&](const GainExtreme& e) {
                              return std::abs(e.gain_db - g0) <= all_pass_tolerance_db;
                          });
        double lowest = std::min(g0, ginf);
        for (const GainExtreme& e : out.extremes)
            lowest = std::min(lowest, e.gain_db);
        if (!out.axis_zeros_hz.empty())
            lowest = -inf;
        if (flat)
            out.type = FilterType::all_pass;
        else if (ginf < g0 - band_edge_db)
            out.type = FilterType::low_pass;
        else if (g0 < ginf - band_edge_db)
            out.type = FilterType::high_pass;
        else if (lowest < std::min(g0, ginf) - band_edge_db)
            out.type = FilterType::band_stop;
        else
            out.type = FilterType::custom;
    } else if (low == 0 && high < 0) {
        out.type = FilterType::low_pass;
    } else if (low > 0 && high == 0) {
        out.type = FilterType::high_pass;
    } else if (low > 0 && high < 0) {
        out.type = FilterType::band_pass;
    } else {
        out.type = FilterType::custom;
    }

    const double nyquist = sample_rate / 2.0;
    // The highest peak; of equal ones (an equiripple passband, within
    // 1e-6 dB) the lowest in frequency.
    const auto highest_peak = [&](auto keep) {
        std::optional<GainExtreme> best;
        for (const GainExtreme& e : out.extremes)
            if (e.is_peak && keep(e) && (!best || e.gain_db > best->gain_db + 1e-6))
                best = e;
        for (const double f : out.axis_poles_hz)
            if (keep(GainExtreme{f, inf, true}))
                best = GainExtreme{f, inf, true};
        return best;
    };
    const auto ripple_over = [&](std::vector<double> levels, auto inside) {
        for (const GainExtreme& e : out.extremes)
            if (inside(e.f_hz))
                levels.push_back(e.gain_db);
        if (levels.empty())
            return;
        const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
        out.ripple_db = *hi - *lo;
    };

    std::vector<std::pair<double, double>> passband;  // intervals, Hz, for the delay variation
    switch (out.type) {
    case FilterType::low_pass: {
        const double ref = *out.dc_gain_db;
        out.reference_gain_db = ref;
        const std::vector<double> c = crossings(ref - half_power_db);
        if (c.empty() || !out.axis_poles_hz.empty())
            break;
        const double fc = c.back();
        out.corners_hz = {fc};
        out.bandwidth_hz = fc;
        out.peak = highest_peak([&](const GainExtreme& e) { return e.gain_db > ref && e.f_hz < fc; });
        ripple_over({ref}, [&](double f) { return f < fc; });
        for (const double f : crossings(ref - shape_level_db))
            if (f > fc) {
                out.shape_factor = f / fc;
                break;
            }
        if (out.hf_gain_db)
            out.stopband_floor_db = out.hf_gain_db;
        passband.emplace_back(0.0, std::min(fc, nyquist));
        break;
    }
    case FilterType::high_pass: {
        const double ref = *out.hf_gain_db;
        out.reference_gain_db = ref;
        const std::vector<double> c = crossings(ref - half_power_db);
        if (c.empty() || !out.axis_poles_hz.empty())
            break;
        const double fc = c.front();
        out.corners_hz = {fc};
        out.peak = highest_peak([&](const GainExtreme& e) { return e.gain_db > ref && e.f_hz > fc; });
        ripple_over({ref}, [&](double f) { return f > fc; });
        const std::vector<double> c40 = crossings(ref - shape_level_db);
        for (auto it = c40.rbegin(); it != c40.rend(); ++it)
            if (*it < fc) {
                out.shape_factor = fc / *it;
                break;
            }
        if (out.dc_gain_db)
            out.stopband_floor_db = out.dc_gain_db;
        if (fc < nyquist)
            passband.emplace_back(fc, nyquist);
        break;
    }
    case FilterType::band_pass: {
        out.peak = highest_peak([](const GainExtreme&) { return true; });
        if (!out.peak || !std::isfinite(out.peak->gain_db))
            break;
        const double ref = out.peak->gain_db;
        out.reference_gain_db = ref;
        const std::vector<double> c = crossings(ref - half_power_db);
        if (c.size() < 2)
            break;
        const double fc1 = c.front(), fc2 = c.back();
        out.corners_hz = {fc1, fc2};
        out.center_hz = std::sqrt(fc1 * fc2);
        out.bandwidth_hz = fc2 - fc1;
        out.quality_factor = *out.center_hz / *out.bandwidth_hz;
        ripple_over({}, [&](double f) { return f > fc1 && f < fc2; });
        const std::vector<double> c40 = crossings(ref - shape_level_db);
        if (c40.size() >= 2 && c40.front() < fc1 && c40.back() > fc2)
            out.shape_factor = (c40.back() - c40.front()) / *out.bandwidth_hz;
        if (fc1 < nyquist)
            passband.emplace_back(fc1, std::min(fc2, nyquist));
        break;
    }
    case FilterType::band_stop: {
        const double g0 = *out.dc_gain_db, ginf = *out.hf_gain_db;
        out.reference_gain_db = std::min(g0, ginf);
        const std::vector<double> c1 = crossings(g0 - half_power_db);
        const std::vector<double> c2 = crossings(ginf - half_power_db);
        if (c1.empty() || c2.empty())
            break;
        const double fc1 = c1.front(), fc2 = c2.back();
        for (const GainExtreme& e : out.extremes)
            if (!e.is_peak && (!out.notch || e.gain_db < out.notch->gain_db))
                out.notch = e;
        if (!out.axis_zeros_hz.empty()) {
            // The exact zero nearest the middle of the stopband.
            const double middle = std::sqrt(fc1 * fc2);
            double best = out.axis_zeros_hz.front();
            for (const double f : out.axis_zeros_hz)
                if (std::abs(std::log(f / middle)) < std::abs(std::log(best / middle)))
                    best = f;
            out.notch = GainExtreme{best, -inf, false};
        }
        out.corners_hz = {fc1, fc2};
        out.bandwidth_hz = fc2 - fc1;
        if (out.notch) {
            out.center_hz = out.notch->f_hz;
            out.quality_factor = out.notch->f_hz / *out.bandwidth_hz;
        }
        out.peak = highest_peak([&](const GainExtreme& e) {
            return (e.f_hz < fc1 && e.gain_db > g0) || (e.f_hz > fc2 && e.gain_db > ginf);
        });
        ripple_over({g0, ginf}, [&](double f) { return f < fc1 || f > fc2; });
        passband.emplace_back(0.0, std::min(fc1, nyquist));
        if (fc2 < nyquist)
            passband.emplace_back(fc2, nyquist);
        break;
    }
    case FilterType::all_pass:
        out.reference_gain_db = out.dc_gain_db;
        ripple_over({*out.dc_gain_db}, [](double) { return true; });
        passband.emplace_back(0.0, nyquist);
        break;
    case FilterType::constant_gain:
        out.reference_gain_db = out.dc_gain_db;
        out.ripple_db = 0.0;
        break;
    case FilterType::custom:
    case FilterType::zero:
        break;
    }
    if (out.ripple_db && std::isfinite(*out.ripple_db))
        out.flatness = flatness_of(*out.ripple_db);

    // Group delay.
    const std::vector<Complex> delay_zeros = off_axis(zero_list);
    const std::vector<Complex> delay_poles = off_axis(pole_list);
    const auto delay = [&](double f) { return delay_off_axis(delay_zeros, delay_poles, f); };
    // Roots at s = 0 turn the phase by a constant: they add no delay.
    out.dc_delay_s = delay(0.0);
    {
        std::vector<double> at = nodes;
        for (const GainExtreme& e : out.extremes)
            at.push_back(e.f_hz);
        std::sort(at.begin(), at.end());
        std::size_t best = 0;
        double best_delay = at.empty() ? 0.0 : delay(at[0]);
        for (std::size_t i = 1; i < at.size(); ++i)
            if (const double tau = delay(at[i]); tau > best_delay) {
                best = i;
                best_delay = tau;
            }
        out.max_delay_f_hz = 0.0;
        out.max_delay_s = delay(0.0);
        if (!at.empty()) {
            const double lo = best > 0 ? at[best - 1] : at[best] / 10.0;
            const double hi = best + 1 < at.size() ? at[best + 1] : at[best] * 10.0;
            const auto [f, tau] = maximise_log(delay, lo, hi);
            if (tau > out.max_delay_s) {
                out.max_delay_s = tau;
                out.max_delay_f_hz = f;
            }
        }
        // The delay of a rational H tends to 0 at high frequencies: that
        // limit is the largest value when the delay is negative everywhere.
        if (out.max_delay_s < 0.0) {
            out.max_delay_s = 0.0;
            out.max_delay_f_hz = inf;
        }
    }
    if (out.type == FilterType::constant_gain) {
        out.delay_variation_percent = 0.0;
        out.linearity = PhaseLinearity::excellent;
    } else if (!passband.empty()) {
        double lo = inf, hi = -inf;
        for (const auto& [a, b] : passband) {
            if (!(b > a))
                continue;
            // A dense sweep, then the extremes refined around the best samples.
            const double start = a > 0.0 ? a : b * 1e-4;
            constexpr int count = 400;
            std::vector<double> f(count + 1);
            for (int i = 0; i <= count; ++i)
                f[static_cast<std::size_t>(i)] = start * std::pow(b / start, i / static_cast<double>(count));
            if (a == 0.0) {
                lo = std::min(lo, delay(0.0));
                hi = std::max(hi, delay(0.0));
            }
            std::vector<double> tau(f.size());
            std::transform(f.begin(), f.end(), tau.begin(), delay);
            const auto imax = static_cast<std::size_t>(std::max_element(tau.begin(), tau.end()) - tau.begin());
            const auto imin = static_cast<std::size_t>(std::min_element(tau.begin(), tau.end()) - tau.begin());
            const auto around = [&](std::size_t i) {
                return std::pair{f[i > 0 ? i - 1 : 0], f[std::min(i + 1, f.size() - 1)]};
            };
            const auto [a1, b1] = around(imax);
            hi = std::max({hi, tau[imax], a1 < b1 ? maximise_log(delay, a1, b1).second : -inf});
            const auto [a2, b2] = around(imin);
            lo = std::min({lo, tau[imin],
                           a2 < b2 ? -maximise_log([&](double x) { return -delay(x); }, a2, b2).second : inf});
        }
        if (lo > 0.0 && std::isfinite(hi)) {
            out.delay_variation_percent = (hi - lo) / hi * 100.0;
            out.linearity = linearity_of(*out.delay_variation_percent);
        }
    }
    return out;
}

}  // namespace sorvane
