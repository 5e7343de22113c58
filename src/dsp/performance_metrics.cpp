#include "dsp/report.h"

#include "base/error.h"
#include "base/text_format.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace sorvane {

namespace {

struct SignalComparison {
    double energy_ratio = 0.0;  // E_filtered / E_original
    double correlation = 0.0;   // Pearson's r; NaN when either signal is constant
    bool same_length = true;    // false: no correlation
};

// Energies and Pearson's r of the two signals, in two passes over the
// samples (sums, then centred products).
SignalComparison compare(const Samples& original, const Samples& filtered)
{
    if (original.size() != filtered.size()) {
        // Energies still compare; a correlation needs sample pairs.
        double energy_o = 0.0, energy_f = 0.0;
        for (float o : original)
            energy_o += static_cast<double>(o) * o;
        for (float f : filtered)
            energy_f += static_cast<double>(f) * f;
        return {energy_f / energy_o, std::nan(""), false};
    }
    double sum_o = 0.0, sum_f = 0.0, energy_o = 0.0, energy_f = 0.0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const double o = original[i];
        const double f = filtered[i];
        sum_o += o;
        sum_f += f;
        energy_o += o * o;
        energy_f += f * f;
    }
    const auto n = static_cast<double>(original.size());
    const double mean_o = sum_o / n;
    const double mean_f = sum_f / n;
    double cov = 0.0, var_o = 0.0, var_f = 0.0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const double d_o = original[i] - mean_o;
        const double d_f = filtered[i] - mean_f;
        cov += d_o * d_f;
        var_o += d_o * d_o;
        var_f += d_f * d_f;
    }
    return {energy_f / energy_o, cov / std::sqrt(var_o * var_f), true};
}

}  // namespace

PerformanceFigures performance_figures(const ReportInput& input)
{
    const MagnitudeCurve curve = analysis_curve(input.filter, input.sample_rate, input.grids.magnitude_points);
    PerformanceFigures f;
    const auto [lo, hi] = std::minmax_element(curve.magnitude_db.begin(), curve.magnitude_db.end());
    const bool any_nan = std::any_of(curve.magnitude_db.begin(), curve.magnitude_db.end(),
                                     [](double v) { return std::isnan(v); });
    f.max_gain_db = any_nan ? std::nan("") : *hi;
    f.min_gain_db = any_nan ? std::nan("") : *lo;
    f.range_db = f.max_gain_db - f.min_gain_db;

    double largest = 0.0;
    for (double m : curve.magnitude)
        largest = std::isnan(m) || std::isnan(largest) ? std::nan("") : std::max(largest, m);
    const double level = largest / std::sqrt(2.0);
    const auto above = std::count_if(curve.magnitude.begin(), curve.magnitude.end(),
                                     [&](double m) { return m >= level; });
    f.selectivity_percent = static_cast<double>(above) / static_cast<double>(curve.magnitude.size()) * 100.0;

    f.has_working_signal = static_cast<bool>(input.original_audio);
    f.has_noise = input.has_noise;
    if (input.original_audio && input.filtered_audio) {
        const SignalComparison c = compare(*input.original_audio, *input.filtered_audio);
        SignalFigures signals;
        signals.energy_ratio = c.energy_ratio;
        if (c.same_length)
            signals.correlation = c.correlation;
        signals.original_samples = input.original_audio->size();
        signals.filtered_samples = input.filtered_audio->size();
        f.comparison = signals;
    }

    if (f.range_db < 1.0)
        f.flatness = Flatness::excellent;
    else if (f.range_db < 3.0)
        f.flatness = Flatness::good;
    else if (f.range_db < 10.0)
        f.flatness = Flatness::acceptable;
    else
        f.flatness = Flatness::poor;
    return f;
}

std::string format_performance(const PerformanceFigures& f)
{
    std::string out = "Filter Effectiveness:\n";
    out += "  → Maximum gain: " + fixed(f.max_gain_db, 1) + " dB\n";
    out += "  → Minimum gain: " + fixed(f.min_gain_db, 1) + " dB\n";
    out += "  → Dynamic range: " + fixed(f.range_db, 1) + " dB\n";
    out += "  → Frequency selectivity: " + fixed(f.selectivity_percent, 1) + "% (fraction above -3dB)\n";
    if (f.has_working_signal) {
        out += "\nSignal Processing Performance:\n";
        if (f.comparison) {
            const SignalFigures& s = *f.comparison;
            out += "  → Energy preservation: " + fixed(s.energy_ratio, 3) + " (" +
                   fixed(10.0 * std::log10(s.energy_ratio + 1e-10), 1) + " dB)\n";
            if (f.has_noise)
                out += "  → Noise filtering: Active (see spectrum plots for details)\n";
            if (!s.correlation)
                return out + "Error calculating performance metrics: the working signal (" +
                       std::to_string(s.original_samples) + " samples) and the filtered signal (" +
                       std::to_string(s.filtered_samples) + " samples) differ in length\n";
            out += "  → Signal correlation: " + fixed(*s.correlation, 3) + " (1.0 = identical)\n";
        }
    }
    out += "\nQuality Assessment:\n";
    switch (f.flatness) {
    case Flatness::excellent: out += "  → Magnitude response: Excellent (flat)\n"; break;
    case Flatness::good: out += "  → Magnitude response: Good\n"; break;
    case Flatness::acceptable: out += "  → Magnitude response: Acceptable\n"; break;
    case Flatness::poor: out += "  → Magnitude response: Poor (high ripple)\n"; break;
    }
    return out;
}

std::string calculate_performance_metrics(const ReportInput& input)
{
    std::string out;
    try {
        out += format_performance(performance_figures(input));
    } catch (const std::exception& e) {
        out += "Error calculating performance metrics: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
