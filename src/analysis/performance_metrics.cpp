#include "analysis/report.h"

#include "core/error.h"
#include "core/text_format.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace sorvane {

namespace {

double energy(const Samples& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * static_cast<double>(v);
    return sum;
}

// Pearson's r, sample by sample; NaN when either signal is constant.
double correlation(const Samples& a, const Samples& b)
{
    if (a.size() != b.size())
        throw Error("the working signal (" + std::to_string(a.size()) +
                    " samples) and the filtered signal (" + std::to_string(b.size()) +
                    " samples) differ in length");
    const auto n = static_cast<double>(a.size());
    double mean_a = 0.0;
    double mean_b = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        mean_a += a[i];
        mean_b += b[i];
    }
    mean_a /= n;
    mean_b /= n;
    double cov = 0.0;
    double var_a = 0.0;
    double var_b = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - mean_a;
        const double db = b[i] - mean_b;
        cov += da * db;
        var_a += da * da;
        var_b += db * db;
    }
    return cov / std::sqrt(var_a * var_b);
}

}  // namespace

std::string calculate_performance_metrics(const ReportInput& input)
{
    std::string out;
    try {
        const MagnitudeCurve curve = analysis_curve(input.filter, input.sample_rate);
        const auto [lo, hi] = std::minmax_element(curve.magnitude_db.begin(),
                                                  curve.magnitude_db.end());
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
        const double level = largest / std::sqrt(2.0);
        const auto above = std::count_if(curve.magnitude.begin(), curve.magnitude.end(),
                                         [&](double m) { return m >= level; });
        const double selectivity =
            static_cast<double>(above) / static_cast<double>(curve.magnitude.size()) * 100.0;
        out += "  → Frequency selectivity: " + fixed(selectivity, 1) +
               "% (fraction above -3dB)\n";

        if (input.original_audio) {
            out += "\nSignal Processing Performance:\n";
            if (input.filtered_audio) {
                const double ratio = energy(*input.filtered_audio) / energy(*input.original_audio);
                out += "  → Energy preservation: " + fixed(ratio, 3) + " (" +
                       fixed(10.0 * std::log10(ratio + 1e-10), 1) + " dB)\n";
                if (input.has_noise)
                    out += "  → Noise filtering: Active (see spectrum plots for details)\n";
                out += "  → Signal correlation: " +
                       fixed(correlation(*input.original_audio, *input.filtered_audio), 3) +
                       " (1.0 = identical)\n";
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
