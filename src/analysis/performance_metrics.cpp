/*
 * Writes the gain figures of H, a comparison of the original and filtered audio where both are
 * present, and a flatness grade, all as report text. calculate_performance_metrics appends to one
 * string inside a single try block, so a failure keeps the lines already written and puts an error
 * line after them. The signal arithmetic sits in compare, which reports unequal lengths through a
 * flag; its caller turns that into an exception only after the energy lines are out.
 */
#include "analysis/report.h"

#include "core/error.h"
#include "core/text_format.h"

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
        // The cast makes the product a double one, so squares of float samples are not rounded to
        // float before they are summed.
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
    // Two empty signals give n = 0, so the means, the energy ratio and r all become NaN by 0/0
    // without an exception.
    const auto n = static_cast<double>(original.size());
    const double mean_o = sum_o / n;
    const double mean_f = sum_f / n;
    double cov = 0.0, var_o = 0.0, var_f = 0.0;
    // The centred products need the finished means, hence the second pass over the samples.
    for (std::size_t i = 0; i < original.size(); ++i) {
        const double d_o = original[i] - mean_o;
        const double d_f = filtered[i] - mean_f;
        cov += d_o * d_f;
        var_o += d_o * d_o;
        var_f += d_f * d_f;
    }
    // Example: {1, -1} against {0.5, -0.5} has energies 2 and 0.5, so the ratio is 0.25, while cov
    // = 1 and var_o * var_f = 1 give r = 1. A pure gain change shows in the ratio but not in r.
    return {energy_f / energy_o, cov / std::sqrt(var_o * var_f), true};
}

}  // namespace

std::string calculate_performance_metrics(const ReportInput& input)
{
    std::string out;
    try {
        const MagnitudeCurve curve = analysis_curve(input.filter, input.sample_rate);
        const auto [lo, hi] = std::minmax_element(curve.magnitude_db.begin(),
                                                  curve.magnitude_db.end());
        // minmax_element compares with <, which is false for NaN, so its result would depend on
        // where a NaN stands. The separate scan makes both gains NaN instead.
        const bool any_nan = std::any_of(curve.magnitude_db.begin(), curve.magnitude_db.end(),
                                         [](double v) { return std::isnan(v); });
        const double max_gain = any_nan ? std::nan("") : *hi;
        const double min_gain = any_nan ? std::nan("") : *lo;
        const double range = max_gain - min_gain;
        out += "Filter Effectiveness:\n";
        out += "  → Maximum gain: " + fixed(max_gain, 1) + " dB\n";
        out += "  → Minimum gain: " + fixed(min_gain, 1) + " dB\n";
        out += "  → Dynamic range: " + fixed(range, 1) + " dB\n";

        double largest = 0.0;
        for (double m : curve.magnitude)
            largest = std::isnan(m) || std::isnan(largest) ? std::nan("") : std::max(largest, m);
        // Dividing an amplitude by the square root of 2 lowers it by about 3 dB. A NaN level makes
        // each comparison below false, so the count is then 0.
        const double level = largest / std::sqrt(2.0);
        const auto above = std::count_if(curve.magnitude.begin(), curve.magnitude.end(),
                                         [&](double m) { return m >= level; });
        // The share is one of grid points, and these are evenly spaced in log10 f, so it measures
        // decades and not hertz: 500 of 2000 points print as 25.0%.
        const double selectivity =
            static_cast<double>(above) / static_cast<double>(curve.magnitude.size()) * 100.0;
        out += "  → Frequency selectivity: " + fixed(selectivity, 1) +
               "% (fraction above -3dB)\n";

        if (input.original_audio) {
            out += "\nSignal Processing Performance:\n";
            if (input.filtered_audio) {
                const SignalComparison c = compare(*input.original_audio, *input.filtered_audio);
                // Energies are squared amplitudes, hence the factor 10: a ratio of 0.25 prints as
                // -6.0 dB. The 1e-10 keeps the logarithm finite, so a silent result gives -100.0
                // dB.
                out += "  → Energy preservation: " + fixed(c.energy_ratio, 3) + " (" +
                       fixed(10.0 * std::log10(c.energy_ratio + 1e-10), 1) + " dB)\n";
                if (input.has_noise)
                    out += "  → Noise filtering: Active (see spectrum plots for details)\n";
                // Thrown this late so that the energy lines stay in the text. The handler below
                // catches it, which also leaves out the quality block.
                if (!c.same_length)
                    throw Error("the working signal (" +
                                std::to_string(input.original_audio->size()) +
                                " samples) and the filtered signal (" +
                                std::to_string(input.filtered_audio->size()) +
                                " samples) differ in length");
                out += "  → Signal correlation: " + fixed(c.correlation, 3) + " (1.0 = identical)\n";
            }
        }

        out += "\nQuality Assessment:\n";
        if (range < 1.0)
            out += "  → Magnitude response: Excellent (flat)\n";
        else if (range < 3.0)
            out += "  → Magnitude response: Good\n";
        else if (range < 10.0)
            out += "  → Magnitude response: Acceptable\n";
        else
            out += "  → Magnitude response: Poor (high ripple)\n";
    } catch (const std::exception& e) {
        out += "Error calculating performance metrics: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
