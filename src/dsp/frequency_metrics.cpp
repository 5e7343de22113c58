#include "dsp/report.h"

#include "base/error.h"
#include "base/text_format.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>

namespace sorvane {

namespace {

// The largest value, NaN when any value is NaN (so that no level and no
// crossing is found on a curve that could not be computed everywhere).
double max_or_nan(std::span<const double> values)
{
    double out = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (std::isnan(v))
            return v;
        out = std::max(out, v);
    }
    return out;
}

double min_or_nan(std::span<const double> values)
{
    double out = std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (std::isnan(v))
            return v;
        out = std::min(out, v);
    }
    return out;
}

void check_curve(std::span<const double> freqs_hz, std::span<const double> magnitude_db)
{
    if (freqs_hz.size() != magnitude_db.size())
        throw Error("the frequency grid and the magnitude curve differ in length");
    if (freqs_hz.size() < 2)
        throw Error("the frequency grid needs at least two points");
}

}  // namespace

std::vector<double> find_crossings(std::span<const double> freqs_hz,
                                   std::span<const double> magnitude_db)
{
    check_curve(freqs_hz, magnitude_db);
    const double level = max_or_nan(magnitude_db) - 3.0;
    std::vector<double> out;
    for (std::size_t i = 1; i < magnitude_db.size(); ++i) {
        const double m0 = magnitude_db[i - 1];
        const double m1 = magnitude_db[i];
        if ((m0 > level && m1 <= level) || (m0 <= level && m1 > level))
            out.push_back(freqs_hz[i - 1] +
                          (freqs_hz[i] - freqs_hz[i - 1]) * (level - m0) / (m1 - m0));
    }
    return out;
}

std::string format_corner_frequencies(const std::vector<double>& c)
{
    std::string out;
    if (c.empty()) {
        out += "  → No clear corner frequencies detected (may be all-pass filter)\n";
    } else if (c.size() == 1) {
        out += "  → Single corner frequency: fc = " + fixed(c[0], 2) + " Hz\n";
        out += "  → Filter type: Low-pass or High-pass\n";
    } else if (c.size() == 2) {
        const double fc1 = std::min(c[0], c[1]);
        const double fc2 = std::max(c[0], c[1]);
        out += "  → Lower corner frequency: fc1 = " + fixed(fc1, 2) + " Hz\n";
        out += "  → Upper corner frequency: fc2 = " + fixed(fc2, 2) + " Hz\n";
        out += "  → Center frequency: f0 = " + fixed(std::sqrt(fc1 * fc2), 2) + " Hz\n";
        out += "  → Filter type: Band-pass or Band-stop\n";
    } else {
        out += "  → Multiple corner frequencies detected: " + std::to_string(c.size()) + " points\n";
        std::string list = "[";
        for (std::size_t i = 0; i < c.size(); ++i)
            list += (i > 0 ? ", '" : "'") + fixed(c[i], 2) + "'";
        out += "  → Frequencies: " + list + "] Hz\n";
        out += "  → Filter type: Complex multi-band filter\n";
    }
    return out;
}

std::string detect_corner_frequencies(std::span<const double> freqs_hz,
                                      std::span<const double> magnitude_db)
{
    std::string out = "Corner Frequencies (-3dB points):\n";
    try {
        out += format_corner_frequencies(find_crossings(freqs_hz, magnitude_db));
    } catch (const std::exception& e) {
        out += "  → Error detecting corner frequencies: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

std::optional<BandwidthFigures> bandwidth_figures(std::span<const double> freqs_hz,
                                                  std::span<const double> magnitude_db)
{
    const std::vector<double> c = find_crossings(freqs_hz, magnitude_db);
    if (c.size() < 2)
        return std::nullopt;
    const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    BandwidthFigures f;
    f.fc1_hz = *lo;
    f.fc2_hz = *hi;
    f.bandwidth_hz = f.fc2_hz - f.fc1_hz;
    const double f0 = std::sqrt(f.fc1_hz * f.fc2_hz);
    f.fractional_percent = f.bandwidth_hz / f0 * 100.0;
    f.quality_factor = f0 / f.bandwidth_hz;
    return f;
}

std::string format_bandwidth(const std::optional<BandwidthFigures>& f)
{
    if (!f)
        return "  → Bandwidth not applicable (single-band filter)\n";
    return "  → Absolute bandwidth: BW = " + fixed(f->bandwidth_hz, 2) + " Hz\n" +
           "  → Fractional bandwidth: BW% = " + fixed(f->fractional_percent, 1) + "%\n" +
           "  → Quality factor: Q ≈ " + fixed(f->quality_factor, 2) + "\n";
}

std::string calculate_bandwidth(std::span<const double> freqs_hz,
                                std::span<const double> magnitude_db)
{
    std::string out = "Bandwidth Analysis:\n";
    try {
        out += format_bandwidth(bandwidth_figures(freqs_hz, magnitude_db));
    } catch (const std::exception& e) {
        out += "  → Error calculating bandwidth: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

std::vector<double> slopes_db_per_decade(std::span<const double> freqs_hz,
                                         std::span<const double> magnitude_db)
{
    check_curve(freqs_hz, magnitude_db);
    const std::size_t n = freqs_hz.size();
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::log10(freqs_hz[i]);
    std::vector<double> slope(n);
    slope[0] = (magnitude_db[1] - magnitude_db[0]) / (x[1] - x[0]);
    slope[n - 1] = (magnitude_db[n - 1] - magnitude_db[n - 2]) / (x[n - 1] - x[n - 2]);
    for (std::size_t i = 1; i + 1 < n; ++i)
        slope[i] = (magnitude_db[i + 1] - magnitude_db[i - 1]) / (x[i + 1] - x[i - 1]);
    return slope;
}

double log_magnitude_slope(const std::vector<Complex>& zero_list, const std::vector<Complex>& pole_list,
                           double f_hz)
{
    // d ln|jw - r| / d ln w = Re(jw / (jw - r)); 20 dB per unit of ln|.|
    // per ln 10 in both axes.
    const Complex jw{0.0, 2.0 * std::numbers::pi * f_hz};
    double slope = 0.0;
    for (const Complex& z : zero_list)
        slope += (jw / (jw - z)).real();
    for (const Complex& p : pole_list)
        slope -= (jw / (jw - p)).real();
    return 20.0 * slope;
}

RolloffFigures rolloff_figures(const AnalogFilter& filter, std::span<const double> freqs_hz,
                               std::span<const double> magnitude_db)
{
    const std::vector<double> slope = slopes_db_per_decade(freqs_hz, magnitude_db);
    std::vector<double> size(slope.size());
    std::transform(slope.begin(), slope.end(), size.begin(), [](double s) { return std::abs(s); });
    RolloffFigures f;
    f.max_slope_db_per_decade = max_or_nan(size);
    f.min_slope_db_per_decade = min_or_nan(slope);

    // The order from the asymptotic roll-off at the band's ends, not from
    // the steepest slope on the curve, which beside a notch or a resonance
    // (or where the curve meets the -200 dB guard floor) says nothing of it.
    const std::vector<Complex> pole_list = poles(filter);
    if (!without_leading_zeros(filter.num).empty()) {  // H = 0 has no roll-off
        const std::vector<Complex> zero_list = zeros(filter);
        const double low = log_magnitude_slope(zero_list, pole_list, freqs_hz.front());
        const double high = log_magnitude_slope(zero_list, pole_list, freqs_hz.back());
        f.end_rolloff_db_per_decade = std::max(std::abs(low), std::abs(high));
    }
    if (f.end_rolloff_db_per_decade > 10.0) {
        // Each order adds about 20 dB/decade, so a first-order H estimates ~1.
        const auto order = static_cast<long long>(std::round(f.end_rolloff_db_per_decade / 20.0));
        f.estimated_order = std::min(order, static_cast<long long>(pole_list.size()));
    }
    return f;
}

std::string format_rolloff(const RolloffFigures& f)
{
    // 6.02 dB per octave for each 20 dB per decade: an octave is log10(2) decades.
    const double per_octave = f.max_slope_db_per_decade * std::log10(2.0);
    std::string out = "  → Maximum roll-off rate: " + fixed(f.max_slope_db_per_decade, 1) + " dB/decade (" +
                      fixed(per_octave, 1) + " dB/octave)\n";
    out += "  → Minimum slope: " + fixed(f.min_slope_db_per_decade, 1) + " dB/decade\n";
    if (f.estimated_order)
        out += "  → Estimated filter order: ~" + std::to_string(*f.estimated_order) + " (based on roll-off)\n";
    return out;
}

std::string calculate_rolloff_rates(const AnalogFilter& filter, std::span<const double> freqs_hz,
                                    std::span<const double> magnitude_db)
{
    std::string out = "Roll-off Characteristics:\n";
    try {
        out += format_rolloff(rolloff_figures(filter, freqs_hz, magnitude_db));
    } catch (const std::exception& e) {
        out += "  → Error calculating roll-off: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

GroupDelayFigures group_delay_figures(const AnalogFilter& filter, int sample_rate, std::size_t points)
{
    if (sample_rate <= 0)
        throw Error("no sample rate is set");
    if (points == 0)
        throw Error("the group delay grid has no frequencies");
    const std::vector<double> f = log_frequency_grid(0.1, sample_rate, points);
    std::vector<double> w(f.size());
    for (std::size_t k = 0; k < f.size(); ++k)
        w[k] = 2.0 * std::numbers::pi * f[k];
    const std::vector<double> tau = group_delay(filter, w);
    double sum = 0.0;
    for (double t : tau)
        sum += t;
    GroupDelayFigures out;
    out.average_s = sum / static_cast<double>(tau.size());
    out.maximum_s = max_or_nan(tau);
    const double smallest = min_or_nan(tau);
    out.variation_s = out.maximum_s - smallest;
    // A delay that is constant up to rounding is perfectly linear phase,
    // also when it is 0 everywhere (a constant H).
    const bool constant = out.variation_s <= 1e-9 * std::max(std::abs(out.maximum_s), std::abs(smallest));
    if (constant || out.variation_s < 0.1 * out.average_s)
        out.linearity = PhaseLinearity::excellent;
    else if (out.variation_s < 0.5 * out.average_s)
        out.linearity = PhaseLinearity::good;
    else
        out.linearity = PhaseLinearity::poor;
    return out;
}

std::string format_group_delay(const GroupDelayFigures& f)
{
    std::string out = "  → Average group delay: " + fixed(f.average_s, 6) + " seconds\n";
    out += "  → Group delay variation: " + fixed(f.variation_s, 6) + " seconds\n";
    out += "  → Maximum delay: " + fixed(f.maximum_s, 6) + " seconds\n";
    switch (f.linearity) {
    case PhaseLinearity::excellent: out += "  → Linear phase characteristics: Excellent (low variation)\n"; break;
    case PhaseLinearity::good: out += "  → Linear phase characteristics: Good\n"; break;
    case PhaseLinearity::poor: out += "  → Linear phase characteristics: Poor (high variation)\n"; break;
    }
    return out;
}

std::string calculate_group_delay(const AnalogFilter& filter, int sample_rate, std::size_t points)
{
    std::string out = "Group Delay Analysis:\n";
    try {
        out += format_group_delay(group_delay_figures(filter, sample_rate, points));
    } catch (const std::exception& e) {
        out += "  → Error calculating group delay: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
