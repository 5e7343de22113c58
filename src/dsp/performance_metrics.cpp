/*
 * Gathers the filter's gain figures and the before-and-after comparison of the signals, and turns
 * them into the report text. The data runs one way: response features and audio go into
 * performance_figures, whose plain result format_performance prints without further signal work.
 * calculate_performance_metrics joins the two and turns an exception into a line of text. A figure
 * that could not be determined travels as an empty optional, and the formatter words its absence.
 */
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
        // Widening one factor first makes the product a double, so squares of small samples keep
        // their precision in a long sum.
        for (float o : original)
            energy_o += static_cast<double>(o) * o;
        for (float f : filtered)
            energy_f += static_cast<double>(f) * f;
        // The NaN is a placeholder; same_length = false tells performance_figures to leave the
        // correlation empty rather than copy it.
        return {energy_f / energy_o, std::nan(""), false};
    }
    // The means must be complete before any centred product, hence the second pass. The energies
    // are taken about zero, not about the mean, so a constant offset counts in the energy ratio
    // but not in the correlation.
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
    // A filtered signal at half the level of the original gives a ratio of 0.25 and r = 1; one
    // that is only inverted gives a ratio of 1 and r = -1. A variance of 0 makes the quotient 0/0,
    // which is the NaN of a constant signal.
    return {energy_f / energy_o, cov / std::sqrt(var_o * var_f), true};
}

// The extreme gains over 0 <= f <= fs/2 from the candidates that can hold
// them: the two ends, every peak and dip, every jw-axis root in the band.
std::pair<BandGain, BandGain> band_gains(const AnalogFilter& filter, const ResponseFeatures& f,
                                         double nyquist_hz)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<BandGain> candidates;
    const int low = f.low_asymptote_db_per_decade;
    // A level low end must come with a dc_gain_db, which is dereferenced here. Otherwise the slope
    // decides: at +20 dB per decade the gain sinks to -inf towards 0 Hz, at -20 it climbs to +inf.
    candidates.push_back({low == 0 ? *f.dc_gain_db : low > 0 ? -inf : inf, 0.0});
    candidates.push_back({gain_db(filter, nyquist_hz), nyquist_hz});
    // Extremes at or above fs/2 are skipped, since the band's upper end is already a candidate.
    for (const GainExtreme& e : f.extremes)
        if (e.f_hz < nyquist_hz)
            candidates.push_back({e.gain_db, e.f_hz});
    // Roots use <= where the extremes use <, so one lying exactly at fs/2 enters as infinite and
    // does not depend on what gain_db gives there.
    for (const double z : f.axis_zeros_hz)
        if (z <= nyquist_hz)
            candidates.push_back({-inf, z});
    for (const double p : f.axis_poles_hz)
        if (p <= nyquist_hz)
            candidates.push_back({inf, p});
    const auto less = [](const BandGain& a, const BandGain& b) { return a.gain_db < b.gain_db; };
    // The two ends are always in the list, so both iterators can be dereferenced. On ties
    // minmax_element takes the first smallest and the last largest: 0 dB at both ends and nothing
    // else gives the minimum at 0 Hz and the maximum at fs/2.
    const auto [lo, hi] = std::minmax_element(candidates.begin(), candidates.end(), less);
    // The pair is (maximum, minimum), the reverse of what minmax_element returns.
    return {*hi, *lo};
}

}  // namespace

PerformanceFigures performance_figures(const ReportInput& input)
{
    return performance_figures(input, response_features(input.filter, input.sample_rate, input.grids.frequency));
}

// The features must have been computed for the same filter and sample rate as the input; nothing
// here checks that they match.
PerformanceFigures performance_figures(const ReportInput& input, const ResponseFeatures& features)
{
    PerformanceFigures f;
    f.type = features.type;
    f.nyquist_hz = input.sample_rate / 2.0;
    // A zero H has a gain of -inf dB at every frequency, so band_gains is skipped and 0 Hz merely
    // fills the frequency field.
    if (features.type != FilterType::zero) {
        const auto [hi, lo] = band_gains(input.filter, features, f.nyquist_hz);
        f.max_gain = hi;
        f.min_gain = lo;
    } else {
        f.max_gain = f.min_gain = {-std::numeric_limits<double>::infinity(), 0.0};
    }
    f.shape_factor = features.shape_factor;
    f.ripple_db = features.ripple_db;
    f.flatness = features.flatness;

    // The original alone is enough for the signal section to appear, but a comparison needs both
    // signals. With only the original present the formatter prints the section's heading and no
    // ratios.
    f.has_working_signal = static_cast<bool>(input.original_audio);
    f.has_noise = input.has_noise;
    if (input.original_audio && input.filtered_audio) {
        const SignalComparison c = compare(*input.original_audio, *input.filtered_audio);
        SignalFigures signals;
        signals.energy_ratio = c.energy_ratio;
        // With unequal lengths only the energy ratio is kept; the sample counts below let the
        // formatter state the mismatch.
        if (c.same_length)
            signals.correlation = c.correlation;
        signals.original_samples = input.original_audio->size();
        signals.filtered_samples = input.filtered_audio->size();
        f.comparison = signals;
    }
    return f;
}

namespace {

// A gain that is the same at every frequency (an all-pass, a constant) has
// no frequency of its own to name.
std::string gain_line(const char* what, const BandGain& g, double nyquist_hz, bool flat)
{
    // Infinite gains, which band_gains produces for roots on the jw axis, are worded here so that
    // only finite numbers reach the fixed-point formatter.
    std::string value = std::isinf(g.gain_db) ? (g.gain_db < 0 ? "-inf" : "+inf") : fixed_no_minus_zero(g.gain_db, 1);
    return std::string("  → ") + what + ": " + value + " dB" +
           (flat ? std::string(", the same at every frequency") : " at " + hz_text(g.f_hz) + " Hz") +
           " (over 0 Hz to fs/2 = " + fixed(nyquist_hz, 0) + " Hz)\n";
}

}  // namespace

std::string format_performance(const PerformanceFigures& f)
{
    std::string out = "Filter Effectiveness:\n";
    const bool flat = f.type == FilterType::all_pass || f.type == FilterType::constant_gain;
    out += gain_line("Maximum gain", f.max_gain, f.nyquist_hz, flat);
    out += gain_line("Minimum gain", f.min_gain, f.nyquist_hz, flat);
    // Three outcomes: a value, a type that has skirts but no measurable edge, and a type for which
    // the figure has no meaning.
    if (f.shape_factor)
        out += "  → Shape factor: " + fixed_no_minus_zero(*f.shape_factor, 2) +
               " (width at -40 dB over width at -3 dB from the passband gain; 1 is an ideal brick wall)\n";
    else if (f.type == FilterType::low_pass || f.type == FilterType::high_pass || f.type == FilterType::band_pass)
        out += "  → Shape factor: not defined (no -3 dB edge, or the gain never falls 40 dB below the passband gain)\n";
    else
        out += "  → Shape factor: not defined for this type (" + filter_type_name(f.type) +
               "); it compares the skirts of a low-, high- or band-pass\n";
    if (f.has_working_signal) {
        out += "\nSignal Processing Performance:\n";
        if (f.comparison) {
            const SignalFigures& s = *f.comparison;
            // The ratio is one of energies, hence 10 log10 and not 20: 0.25 reads as -6.0 dB. The
            // 1e-10 keeps the logarithm finite, so a silent result reads as -100.0 dB.
            out += "  → Energy preservation: " + fixed_no_minus_zero(s.energy_ratio, 3) + " (" +
                   fixed_no_minus_zero(10.0 * std::log10(s.energy_ratio + 1e-10), 1) +
                   " dB; the result as played, scaled to a peak of 0.95, over the working signal)\n";
            if (f.has_noise)
                out += "  → Noise: added to the working signal before filtering (the spectrum plot shows what the "
                       "filter did to it)\n";
            // Only a length mismatch leaves the correlation empty, and the text then ends here,
            // before the quality section. A constant signal has its correlation set to NaN and
            // goes on to the line below.
            if (!s.correlation)
                return out + "Error calculating performance metrics: the working signal (" +
                       std::to_string(s.original_samples) + " samples) and the filtered signal (" +
                       std::to_string(s.filtered_samples) + " samples) differ in length\n";
            out += "  → Signal correlation: " + fixed_no_minus_zero(*s.correlation, 3) + " (Pearson, sample by sample; 1.0 = the same waveform, whatever its level)\n";
        }
    }
    out += "\nQuality Assessment:\n";
    if (f.ripple_db)
        out += "  → Passband ripple: " + fixed_no_minus_zero(*f.ripple_db, 2) +
               " dB (largest minus smallest gain over the passband, its -3 dB edges excluded)\n";
    // Without a grade the text ends with the reason; a ripple figure, if there is one, has already
    // been written above.
    if (!f.flatness) {
        out += "  → Magnitude response: not graded (" + filter_type_name(f.type) +
               ": no passband between -3 dB edges to grade)\n";
        return out;
    }
    // There is no default branch, so a grade added to Flatness needs its own case or the line is
    // silently missing.
    switch (*f.flatness) {
    case Flatness::excellent: out += "  → Magnitude response: Excellent (flat)\n"; break;
    case Flatness::good: out += "  → Magnitude response: Good\n"; break;
    case Flatness::acceptable: out += "  → Magnitude response: Acceptable\n"; break;
    case Flatness::poor: out += "  → Magnitude response: Poor (high ripple)\n"; break;
    }
    return out;
}

std::string calculate_performance_metrics(const ReportInput& input)
{
    return calculate_performance_metrics(input, SharedFeatures(input.filter, input.sample_rate, input.grids.frequency));
}

// The features must belong to this input, as for performance_figures.
std::string calculate_performance_metrics(const ReportInput& input, const SharedFeatures& features)
{
    std::string out;
    // features.get() is called inside the try, so an exception from it is reported as text like
    // one from the figures. The text is appended only once it is complete, so a failure leaves the
    // error line alone and no half-written section.
    try {
        out += format_performance(performance_figures(input, features.get()));
    } catch (const std::exception& e) {
        out += "Error calculating performance metrics: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
