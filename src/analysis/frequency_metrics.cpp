/*
 * Derives the text sections on corner frequencies, bandwidth, roll-off and group delay. The first
 * two share the crossings found 3 dB below the curve's peak, roll-off works on slopes over log
 * frequency, and group delay is computed from the filter itself on a grid of its own. The numeric
 * helpers throw on curves they cannot use, while the section writers catch exceptions and put the
 * message in their text, so one failing section does not stop the others. No state is shared
 * between calls.
 */
#include "analysis/report.h"

#include "core/error.h"
#include "core/text_format.h"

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
    // Starting from minus infinity lets the first number win whatever its sign; an empty span
    // returns this start value.
    double out = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        // The explicit test is needed because std::max(out, v) keeps out when v is NaN, which
        // would hide the bad point.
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
    // Both the interpolation and the end slopes read a neighbouring point, so a single point would
    // lead to an index out of range.
    if (freqs_hz.size() < 2)
        throw Error("the frequency grid needs at least two points");
}

}  // namespace

std::vector<double> find_crossings(std::span<const double> freqs_hz,
                                   std::span<const double> magnitude_db)
{
    check_curve(freqs_hz, magnitude_db);
    // The level is relative to the peak, not to 0 dB: a curve peaking at 20 dB is cut at 17 dB.
    // With a NaN peak every comparison below is false and the list stays empty.
    const double level = max_or_nan(magnitude_db) - 3.0;
    std::vector<double> out;
    for (std::size_t i = 1; i < magnitude_db.size(); ++i) {
        const double m0 = magnitude_db[i - 1];
        const double m1 = magnitude_db[i];
        // A point exactly on the level counts as below it, so 0, -3, -6 dB gives one crossing, not
        // two. The strict side also guarantees m0 and m1 differ, so the division is never by zero.
        // The position is interpolated linearly in Hz: 100 Hz at -2 dB and 200 Hz at -4 dB with a
        // level of -3 dB give 150 Hz.
        if ((m0 > level && m1 <= level) || (m0 <= level && m1 > level))
            out.push_back(freqs_hz[i - 1] +
                          (freqs_hz[i] - freqs_hz[i - 1]) * (level - m0) / (m1 - m0));
    }
    return out;
}

std::string detect_corner_frequencies(std::span<const double> freqs_hz,
                                      std::span<const double> magnitude_db)
{
    std::string out = "Corner Frequencies (-3dB points):\n";
    // The heading is already in the text, so a failure still yields a section with its title and
    // closing blank line.
    try {
        const std::vector<double> c = find_crossings(freqs_hz, magnitude_db);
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
            // The geometric mean is the midpoint on a log axis: corners at 100 and 400 Hz give 200
            // Hz, not 250.
            out += "  → Center frequency: f0 = " + fixed(std::sqrt(fc1 * fc2), 2) + " Hz\n";
            out += "  → Filter type: Band-pass or Band-stop\n";
        } else {
            out += "  → Multiple corner frequencies detected: " + std::to_string(c.size()) +
                   " points\n";
            std::string list = "[";
            // Each value is quoted and a comma precedes all but the first, as in ['100.00',
            // '200.00', '300.00'].
            for (std::size_t i = 0; i < c.size(); ++i)
                list += (i > 0 ? ", '" : "'") + fixed(c[i], 2) + "'";
            out += "  → Frequencies: " + list + "] Hz\n";
            out += "  → Filter type: Complex multi-band filter\n";
        }
    } catch (const std::exception& e) {
        out += "  → Error detecting corner frequencies: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

std::string calculate_bandwidth(std::span<const double> freqs_hz,
                                std::span<const double> magnitude_db)
{
    std::string out = "Bandwidth Analysis:\n";
    try {
        const std::vector<double> c = find_crossings(freqs_hz, magnitude_db);
        // With more than two crossings the outermost ones count, so gaps between bands are
        // included. Corners at 100 and 400 Hz give BW 300.00 Hz, f0 200 Hz, 150.0% and Q 0.67.
        if (c.size() >= 2) {
            const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
            const double fc1 = *lo;
            const double fc2 = *hi;
            const double bw = fc2 - fc1;
            const double f0 = std::sqrt(fc1 * fc2);
            out += "  → Absolute bandwidth: BW = " + fixed(bw, 2) + " Hz\n";
            out += "  → Fractional bandwidth: BW% = " + fixed(bw / f0 * 100.0, 1) + "%\n";
            out += "  → Quality factor: Q ≈ " + fixed(f0 / bw, 2) + "\n";
        } else {
            out += "  → Bandwidth not applicable (single-band filter)\n";
        }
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
    // Slopes per decade need log10 of the frequency, so the grid must be positive and neighbouring
    // frequencies must differ, or the divisions below break down.
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::log10(freqs_hz[i]);
    std::vector<double> slope(n);
    // The ends have one neighbour only and use a one-sided difference. With two points both ends
    // get the same slope and the loop below does not run.
    slope[0] = (magnitude_db[1] - magnitude_db[0]) / (x[1] - x[0]);
    slope[n - 1] = (magnitude_db[n - 1] - magnitude_db[n - 2]) / (x[n - 1] - x[n - 2]);
    // Inner points take the slope of the line through both neighbours, ignoring their own value: 0
    // dB at 100 Hz and -40 dB at 10 kHz give -20 dB/decade for a point between them. Writing i + 1
    // < n avoids a subtraction on an unsigned size.
    for (std::size_t i = 1; i + 1 < n; ++i)
        slope[i] = (magnitude_db[i + 1] - magnitude_db[i - 1]) / (x[i + 1] - x[i - 1]);
    return slope;
}

std::string calculate_rolloff_rates(std::span<const double> freqs_hz,
                                    std::span<const double> magnitude_db)
{
    std::string out = "Roll-off Characteristics:\n";
    try {
        const std::vector<double> slope = slopes_db_per_decade(freqs_hz, magnitude_db);
        std::vector<double> size(slope.size());
        std::transform(slope.begin(), slope.end(), size.begin(),
                       [](double s) { return std::abs(s); });
        // The maximum is taken over magnitudes but the minimum over signed slopes, so slopes of
        // -40 and 5 print 40.0 and -40.0.
        const double max_slope = max_or_nan(size);
        const double min_slope = min_or_nan(slope);
        // 6.02 dB per octave for each 20 dB per decade: an octave is log10(2) decades.
        const double per_octave = max_slope * std::log10(2.0);
        out += "  → Maximum roll-off rate: " + fixed(max_slope, 1) + " dB/decade (" +
               fixed(per_octave, 1) + " dB/octave)\n";
        out += "  → Minimum slope: " + fixed(min_slope, 1) + " dB/decade\n";
        // Above 10 the quotient exceeds 0.5, so the rounded order is at least 1; a slope of 58
        // gives 2.9 and thus order 3. A NaN slope fails this test and never reaches the integer
        // conversion.
        if (max_slope > 10.0) {
            // Each order adds about 20 dB/decade, so a first-order H estimates ~1.
            const auto order = static_cast<long long>(std::round(max_slope / 20.0));
            out += "  → Estimated filter order: ~" + std::to_string(order) +
                   " (based on roll-off)\n";
        }
    } catch (const std::exception& e) {
        out += "  → Error calculating roll-off: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

std::string calculate_group_delay(const AnalogFilter& filter, int sample_rate)
{
    std::string out = "Group Delay Analysis:\n";
    try {
        // Thrown inside the try, so the message ends up in this section instead of reaching the
        // caller.
        if (sample_rate <= 0)
            throw Error("no sample rate is set");
        const std::vector<double> f = log_frequency_grid(0.1, sample_rate, 1000);
        std::vector<double> w(f.size());
        // The grid is in Hz and the delay is evaluated over angular frequency, so 1 Hz becomes
        // about 6.283 rad/s.
        for (std::size_t k = 0; k < f.size(); ++k)
            w[k] = 2.0 * std::numbers::pi * f[k];
        const std::vector<double> tau = group_delay(filter, w);
        double sum = 0.0;
        for (double t : tau)
            sum += t;
        const double average = sum / static_cast<double>(tau.size());
        const double largest = max_or_nan(tau);
        const double smallest = min_or_nan(tau);
        const double variation = largest - smallest;
        out += "  → Average group delay: " + fixed(average, 6) + " seconds\n";
        out += "  → Group delay variation: " + fixed(variation, 6) + " seconds\n";
        out += "  → Maximum delay: " + fixed(largest, 6) + " seconds\n";
        // A delay that is constant up to rounding is perfectly linear phase,
        // also when it is 0 everywhere (a constant H).
        const bool constant =
            variation <= 1e-9 * std::max(std::abs(largest), std::abs(smallest));
        // The separate constant test matters for a zero delay, where 0 < 0.1 * 0 is false.
        // Otherwise the variation is judged against the average: for 0.010 s, 0.0008 s is
        // Excellent, 0.004 s Good and 0.006 s Poor.
        if (constant || variation < 0.1 * average)
            out += "  → Linear phase characteristics: Excellent (low variation)\n";
        else if (variation < 0.5 * average)
            out += "  → Linear phase characteristics: Good\n";
        else
            out += "  → Linear phase characteristics: Poor (high variation)\n";
    } catch (const std::exception& e) {
        out += "  → Error calculating group delay: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
