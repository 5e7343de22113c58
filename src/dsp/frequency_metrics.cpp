/*
 * Derives filter figures from sampled curves and from H itself, and writes the frequency part of a
 * text report. The numeric functions work on a frequency grid and a dB curve of equal length:
 * slopes and -3 dB crossings are found first, then bandwidth and roll-off figures are built on
 * them. The format functions take an already computed ResponseFeatures, whose type decides which
 * optional fields they read, and return a block of text ending in a blank line. frequency_section
 * joins those blocks, getting the features through SharedFeatures, which computes them on first
 * use and keeps either the result or the exception.
 */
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
    // Starting from minus infinity lets the first value replace it; an empty span returns it
    // unchanged.
    double out = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        // Tested by hand because std::max(out, v) keeps out when v is NaN, which would silently
        // drop the bad sample.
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

// Called before the curves are indexed: find_crossings reads both spans with one index, and
// slopes_db_per_decade reads elements 1 and n - 2, which need at least two points.
void check_curve(std::span<const double> freqs_hz, std::span<const double> magnitude_db)
{
    if (freqs_hz.size() != magnitude_db.size())
        throw Error("the frequency grid and the magnitude curve differ in length");
    if (freqs_hz.size() < 2)
        throw Error("the frequency grid needs at least two points");
}

// Re(jw / (jw - r)) = Re(jw / (c + jd)) with c = -Re r, d = w - Im r, by
// Smith's division as the complex division makes it (the larger of c and d
// divides), without the imaginary part nobody reads. NaN when jw = r.
double slope_term(double w, Complex r)
{
    // Subtracting from 0.0 gives +0.0 for a root on the jω axis, where plain negation would give
    // -0.0.
    const double c = 0.0 - r.real();
    const double d = w - r.imag();
    // Both branches equal w·d / (c² + d²) without forming the squares, which could overflow or
    // underflow. For w = 1 and r = -1, c = d = 1 takes the second branch: ratio 1, result 1 / 2,
    // so a real root at its corner counts half. With c = d = 0 the second branch divides 0 by 0,
    // which is where the NaN comes from.
    if (std::abs(c) < std::abs(d)) {
        const double ratio = c / d;
        return w / (c * ratio + d);
    }
    const double ratio = d / c;
    return w * ratio / (d * ratio + c);
}

}  // namespace

std::vector<double> find_crossings(std::span<const double> freqs_hz,
                                   std::span<const double> magnitude_db)
{
    check_curve(freqs_hz, magnitude_db);
    // The reference is the highest sample of the curve, not the gain at DC or at a chosen
    // frequency. A NaN level makes the comparisons below false, so the result is empty.
    const double level = max_or_nan(magnitude_db) - 3.0;
    std::vector<double> out;
    for (std::size_t i = 1; i < magnitude_db.size(); ++i) {
        const double m0 = magnitude_db[i - 1];
        const double m1 = magnitude_db[i];
        // A sample exactly on the level counts as below it, so a curve falling through 0, -3, -6
        // dB with the level at -3 gives one crossing, not two. One side is strictly above, hence
        // m1 - m0 is never zero here. Interpolation is linear in Hz: 0 dB at 100 Hz and -6 dB at
        // 200 Hz give 100 + 100 · (-3) / (-6) = 150 Hz.
        if ((m0 > level && m1 <= level) || (m0 <= level && m1 > level))
            out.push_back(freqs_hz[i - 1] +
                          (freqs_hz[i] - freqs_hz[i - 1]) * (level - m0) / (m1 - m0));
    }
    return out;
}

std::optional<BandwidthFigures> bandwidth_figures(std::span<const double> freqs_hz,
                                                  std::span<const double> magnitude_db)
{
    const std::vector<double> c = find_crossings(freqs_hz, magnitude_db);
    // One crossing, as on a curve that falls once and stays down, bounds no band.
    if (c.size() < 2)
        return std::nullopt;
    // The outermost crossings are taken, so with ripple deeper than 3 dB the inner ones are
    // ignored and the band spans the dips.
    const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    BandwidthFigures f;
    f.fc1_hz = *lo;
    f.fc2_hz = *hi;
    f.bandwidth_hz = f.fc2_hz - f.fc1_hz;
    // The centre is the geometric mean, midway on a log axis. Crossings at 100 and 400 Hz give f0
    // = 200 Hz, a bandwidth of 300 Hz, 150 % fractional and Q = 0.667; the last two are
    // reciprocals apart from the factor 100.
    const double f0 = std::sqrt(f.fc1_hz * f.fc2_hz);
    f.fractional_percent = f.bandwidth_hz / f0 * 100.0;
    f.quality_factor = f0 / f.bandwidth_hz;
    return f;
}

std::vector<double> slopes_db_per_decade(std::span<const double> freqs_hz,
                                         std::span<const double> magnitude_db)
{
    check_curve(freqs_hz, magnitude_db);
    const std::size_t n = freqs_hz.size();
    // Decades are the unit of x, so the differences below come out in dB per decade. The
    // frequencies must be positive and must differ from point to point for the slopes to be
    // finite.
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::log10(freqs_hz[i]);
    std::vector<double> slope(n);
    // The two end points have a neighbour on one side only and use a one-sided difference.
    slope[0] = (magnitude_db[1] - magnitude_db[0]) / (x[1] - x[0]);
    slope[n - 1] = (magnitude_db[n - 1] - magnitude_db[n - 2]) / (x[n - 1] - x[n - 2]);
    // Inner points use the difference across both neighbours: 0, -20, -40 dB at 10, 100, 1000 Hz
    // give (-40 - 0) / (3 - 1) = -20 in the middle. With two points the loop does not run and both
    // slopes are the same.
    for (std::size_t i = 1; i + 1 < n; ++i)
        slope[i] = (magnitude_db[i + 1] - magnitude_db[i - 1]) / (x[i + 1] - x[i - 1]);
    return slope;
}

double log_magnitude_slope(const std::vector<Complex>& zero_list, const std::vector<Complex>& pole_list,
                           double f_hz)
{
    // d ln|jw - r| / d ln w = Re(jw / (jw - r)); 20 dB per unit of ln|.|
    // per ln 10 in both axes.
    const double w = 2.0 * std::numbers::pi * f_hz;
    // The slope comes from the roots, with no grid and no differencing; the constant gain of H is
    // not needed because it shifts the curve without tilting it. Zeros add and poles subtract. A
    // root at s = 0 contributes exactly 1, that is 20 dB/decade, at any positive frequency, and
    // two poles at -1 give -0.5 each at w = 1, so -20 dB/decade. A root exactly at jw turns the
    // sum into NaN.
    double slope = 0.0;
    for (const Complex& z : zero_list)
        slope += slope_term(w, z);
    for (const Complex& p : pole_list)
        slope -= slope_term(w, p);
    return 20.0 * slope;
}

RolloffFigures rolloff_figures(const AnalogFilter& filter, std::span<const double> freqs_hz,
                               std::span<const double> magnitude_db)
{
    const std::vector<double> slope = slopes_db_per_decade(freqs_hz, magnitude_db);
    // The maximum is taken over the sizes of the slopes but the minimum over the signed slopes, so
    // slopes of 0, -20 and -40 give 40 and -40.
    std::vector<double> size(slope.size());
    std::transform(slope.begin(), slope.end(), size.begin(), [](double s) { return std::abs(s); });
    RolloffFigures f;
    f.max_slope_db_per_decade = max_or_nan(size);
    f.min_slope_db_per_decade = min_or_nan(slope);
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    // Must come before the order is computed: size() is unsigned, and size() - 1 of an empty list
    // would wrap to a huge number.
    if (den.empty())
        throw Error("the denominator is zero");
    f.estimated_order = static_cast<long long>(den.size() - 1);
    // An empty numerator means H = 0, which has no asymptotes; the end roll-off then stays as
    // RolloffFigures initialises it.
    if (!num.empty()) {
        // Only the two asymptotes are read from these features, and the steeper end is reported
        // without its sign.
        const ResponseFeatures features = response_features(filter, 1);
        f.end_rolloff_db_per_decade = std::max(std::abs(features.low_asymptote_db_per_decade),
                                               std::abs(features.high_asymptote_db_per_decade));
    }
    return f;
}

namespace {

// A gain in dB with two decimals; an exact zero of H is "-inf".
std::string db_text(double db)
{
    if (std::isinf(db))
        return db < 0.0 ? "-inf" : "+inf";
    return fixed_no_minus_zero(db, 2);
}

std::string signed_slope(int db_per_decade)
{
    // std::to_string writes the minus itself, so only the plus has to be added; zero gets no sign.
    return (db_per_decade > 0 ? "+" : "") + std::to_string(db_per_decade);
}

std::string octave_text(int db_per_decade)
{
    // An octave is log10(2) of a decade: 20 dB/decade is 6.02 dB/octave.
    const double per_octave = db_per_decade * std::log10(2.0);
    // For example 40 dB/decade reads "+12.0" and -20 reads "-6.0".
    return (per_octave > 0 ? "+" : "") + fixed_no_minus_zero(per_octave, 1);
}

// How |H| behaves at one end, as frequency rises. A pole at s = 0 makes the
// gain infinite at DC: that end falls from an infinite gain rather than
// rolling off.
std::string asymptote_text(int db_per_decade, const std::optional<double>& level_db, bool dc_side)
{
    const char* where = dc_side ? " at DC" : " at high frequencies";
    // The level is printed only when it is known; a flat end without one still reads "flat".
    if (db_per_decade == 0)
        return (level_db ? "flat at " + db_text(*level_db) + " dB" : std::string("flat")) + where;
    // The sign is dropped because the words "rising" and "falling" carry it.
    const std::string slope = std::to_string(std::abs(db_per_decade)) + " dB/decade";
    // Has to precede the general case, which would describe a pole at s = 0 as an ordinary fall:
    // -20 on this side reads "infinite at DC, falling 20 dB/decade above it".
    if (dc_side && db_per_decade < 0)
        return "infinite at DC, falling " + slope + " above it";
    return (db_per_decade > 0 ? "rising " : "falling ") + slope + where;
}

std::string reference_name(FilterType type)
{
    switch (type) {
    case FilterType::low_pass: return "the DC gain";
    case FilterType::high_pass: return "the high-frequency gain";
    case FilterType::band_pass: return "the peak gain";
    default: break;
    }
    return "the passband gain";
}

}  // namespace

std::string format_classification(const ResponseFeatures& f, Settling settling)
{
    std::string out = "Filter Class:\n";
    out += "  → Type: " + filter_type_name(f.type);
    // These two types have the same gain everywhere, so a description of the ends would add
    // nothing.
    if (f.type != FilterType::zero && f.type != FilterType::constant_gain)
        out += " (|H| " + asymptote_text(f.low_asymptote_db_per_decade, f.dc_gain_db, true) + ", " +
               asymptote_text(f.high_asymptote_db_per_decade, f.hf_gain_db, false) + ")";
    out += "\n";
    out += "  → Order: " + std::to_string(f.order) + " (degree of the denominator)\n";
    // The settling is passed in apart from the features because |H(jω)| can be evaluated even for
    // a filter whose output never settles; the caution tells the reader so.
    switch (settling) {
    case Settling::settles: break;
    case Settling::oscillates:
    case Settling::ramps:
        out += "  → Caution: H is marginally stable; besides the steady response these figures describe, "
               "its output keeps a component that never dies away (see the stability analysis)\n";
        break;
    case Settling::grows:
        out += "  → Caution: H is unstable, so its output grows without bound and never reaches a steady "
               "state: the figures below describe |H(jω)| only, not what the filter does to a signal\n";
        break;
    }
    return out + "\n";
}

std::string format_corner_frequencies(const ResponseFeatures& f)
{
    std::string out = "Corner Frequencies (-3dB points):\n";
    // Stays empty when there is no reference gain; it is printed only in the branches that found
    // corners.
    const std::string ref = f.reference_gain_db ? db_text(*f.reference_gain_db) + " dB" : "";
    switch (f.type) {
    case FilterType::low_pass:
    case FilterType::high_pass:
        // The order of the tests picks the explanation: a corner if there is exactly one, else a
        // pole on the jω axis, else a gain that stays within 3 dB. A peak printed after it needs
        // reference_gain_db to be set, since its height is given relative to that gain.
        if (f.corners_hz.size() == 1)
            out += "  → Corner frequency: fc = " + hz_text(f.corners_hz[0]) + " Hz (-3 dB from " +
                   reference_name(f.type) + ", " + ref + ")\n";
        else if (!f.axis_poles_hz.empty())
            out += "  → No -3 dB corner: the gain is infinite at " + hz_text(f.axis_poles_hz.front()) +
                   " Hz (a pole on the jω axis)\n";
        else
            out += "  → No -3 dB corner: the gain never falls 3 dB below " + reference_name(f.type) + "\n";
        // A single pole pair peaks by resonance; a higher order by its ripple.
        if (f.peak)
            out += std::string(f.order == 2 ? "  → Resonance peak: " : "  → Peak gain: ") + db_text(f.peak->gain_db) + " dB at " + hz_text(f.peak->f_hz) +
                   " Hz (" + db_text(f.peak->gain_db - *f.reference_gain_db) + " dB above " +
                   reference_name(f.type) + ")\n";
        break;
    case FilterType::band_pass:
        // Two corners imply here that center_hz is set too, as it is dereferenced without a test.
        if (f.corners_hz.size() == 2) {
            out += "  → Lower corner frequency: fc1 = " + hz_text(f.corners_hz[0]) + " Hz (-3 dB from the peak gain, " +
                   ref + ")\n";
            out += "  → Upper corner frequency: fc2 = " + hz_text(f.corners_hz[1]) + " Hz\n";
            out += "  → Center frequency: f0 = " + hz_text(*f.center_hz) + " Hz (geometric mean of fc1 and fc2)\n";
        } else {
            out += "  → No -3 dB corners: the peak is infinite (a pole on the jω axis)\n";
        }
        if (f.peak)
            out += "  → Peak gain: " + db_text(f.peak->gain_db) + " dB at " + hz_text(f.peak->f_hz) + " Hz\n";
        break;
    case FilterType::band_stop:
        // Each edge is measured from the gain on its own side, DC for fc1 and high frequency for
        // fc2, because the two passbands of a band-stop may differ in level.
        if (f.corners_hz.size() == 2) {
            out += "  → Lower corner frequency: fc1 = " + hz_text(f.corners_hz[0]) + " Hz (-3 dB from the DC gain, " +
                   db_text(*f.dc_gain_db) + " dB)\n";
            out += "  → Upper corner frequency: fc2 = " + hz_text(f.corners_hz[1]) +
                   " Hz (-3 dB from the high-frequency gain, " + db_text(*f.hf_gain_db) + " dB)\n";
        }
        if (f.notch) {
            if (std::isinf(f.notch->gain_db))
                out += "  → Notch: -inf dB at " + hz_text(f.notch->f_hz) +
                       " Hz (an exact zero of H on the jω axis: infinite attenuation there)\n";
            else
                out += "  → Notch: " + db_text(f.notch->gain_db) + " dB at " + hz_text(f.notch->f_hz) +
                       " Hz (the deepest dip)\n";
        }
        if (f.peak)
            out += "  → Passband peak: " + db_text(f.peak->gain_db) + " dB at " + hz_text(f.peak->f_hz) + " Hz\n";
        break;
    case FilterType::all_pass:
        // The gain does not vary with frequency, so the DC value stands for all of it; dc_gain_db
        // must be set for this type and for constant_gain.
        out += "  → None: the gain is " + db_text(*f.dc_gain_db) + " dB at every frequency (all-pass)\n";
        break;
    case FilterType::constant_gain:
        out += "  → None: the gain is " + db_text(*f.dc_gain_db) + " dB at every frequency (constant gain)\n";
        break;
    case FilterType::zero:
        out += "  → None: H = 0 passes nothing\n";
        break;
    case FilterType::custom:
        out += "  → Not defined: H has no passband of a standard type to measure -3 dB from\n";
        // With no passband to refer to, the peaks and dips are listed with their absolute gains.
        for (const GainExtreme& e : f.extremes)
            out += std::string(e.is_peak ? "  → Peak: " : "  → Dip: ") + db_text(e.gain_db) + " dB at " +
                   hz_text(e.f_hz) + " Hz\n";
        break;
    }
    return out + "\n";
}

std::string format_bandwidth(const ResponseFeatures& f)
{
    std::string out = "Bandwidth Analysis:\n";
    // Each branch asks for both the type and its value, so a low-pass without a bandwidth ends in
    // the "not applicable" line.
    if (f.type == FilterType::low_pass && f.bandwidth_hz) {
        out += "  → Bandwidth (-3 dB, from 0 Hz): BW = " + hz_text(*f.bandwidth_hz) + " Hz\n";
    } else if (f.type == FilterType::high_pass && !f.corners_hz.empty()) {
        out += "  → Bandwidth: from fc = " + hz_text(f.corners_hz[0]) + " Hz upward (no upper corner)\n";
    } else if (f.type == FilterType::band_pass && f.bandwidth_hz) {
        out += "  → Absolute bandwidth: BW = " + hz_text(*f.bandwidth_hz) + " Hz (fc2 - fc1)\n";
        // A 100 Hz band centred on 1000 Hz prints 10.0% and a Q of 10.00. A band-pass with a
        // bandwidth must also carry center_hz and quality_factor.
        out += "  → Fractional bandwidth: BW% = " + fixed_no_minus_zero(*f.bandwidth_hz / *f.center_hz * 100.0, 1) +
               "% (BW / f0)\n";
        out += "  → Quality factor: Q = " + fixed_no_minus_zero(*f.quality_factor, 2) + " (f0 / BW)\n";
    } else if (f.type == FilterType::band_stop && f.bandwidth_hz) {
        out += "  → Stopband width (-3 dB): BW = " + hz_text(*f.bandwidth_hz) + " Hz (fc2 - fc1)\n";
        // Q is optional here, so the width can be printed without it.
        if (f.quality_factor)
            out += "  → Quality factor: Q = " + fixed_no_minus_zero(*f.quality_factor, 2) + " (notch frequency / BW)\n";
    } else {
        out += "  → Bandwidth not applicable (" + filter_type_name(f.type) + ")\n";
    }
    return out + "\n";
}

std::string format_rolloff(const ResponseFeatures& f)
{
    std::string out = "Roll-off Characteristics:\n";
    const int low = f.low_asymptote_db_per_decade;
    const int high = f.high_asymptote_db_per_decade;
    const auto skirt = [&](const char* where, int slope, const std::string& why) {
        out += std::string("  → Roll-off ") + where + ": " + signed_slope(slope) + " dB/decade (" +
               octave_text(slope) + " dB/octave), the asymptote of " + why + "\n";
    };
    const auto count = [](int slope, const char* one, const char* many) {
        // One pole or zero is worth 20 dB/decade, so a slope of -40 gives 2 and the plural.
        const int n = std::abs(slope) / 20;
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (f.type == FilterType::zero || f.type == FilterType::constant_gain) {
        out += "  → No roll-off: the gain is the same at every frequency\n";
        return out + "\n";
    }
    // A rise from DC comes from zeros at s = 0 and is a roll-off towards DC; a negative slope
    // there comes from poles at s = 0 and is worded as growth instead.
    if (low > 0)
        skirt("towards DC", low, count(low, "zero at s = 0", "zeros at s = 0"));
    else if (low < 0)
        out += "  → Towards DC: no roll-off; |H| grows without bound as the frequency falls, " +
               std::to_string(-low) + " dB per decade (" + count(low, "pole at s = 0", "poles at s = 0") + ")\n";
    if (high != 0)
        skirt("at high frequencies", high,
              high < 0 ? count(high, "excess pole", "excess poles") : count(high, "excess zero", "excess zeros"));
    if (f.type == FilterType::low_pass && high == 0 && f.stopband_floor_db)
        out += "  → High-frequency asymptote: flat at " + db_text(*f.stopband_floor_db) +
               " dB (as many zeros as poles: a stopband floor, no asymptotic roll-off)\n";
    if (f.type == FilterType::high_pass && low == 0 && f.stopband_floor_db)
        out += "  → Low-frequency asymptote: flat at " + db_text(*f.stopband_floor_db) +
               " dB (a stopband floor, no asymptotic roll-off)\n";
    // Low-pass and high-pass are left out because their flat stopband end is reported by the two
    // tests above.
    if (low == 0 && high == 0 && f.type != FilterType::low_pass && f.type != FilterType::high_pass)
        out += "  → No roll-off: |H| is flat at both ends (as many zeros as poles)\n";
    return out + "\n";
}

std::string format_group_delay(const ResponseFeatures& f)
{
    std::string out = "Group Delay Analysis:\n";
    if (f.dc_delay_s)
        out += "  → Group delay at DC: " + time_text(*f.dc_delay_s) + "\n";
    out += "  → Maximum group delay: " + time_text(f.max_delay_s);
    // An infinite frequency marks a maximum that is approached but not reached, so it must not be
    // printed as a number of Hz.
    if (std::isinf(f.max_delay_f_hz))
        out += ", approached at high frequencies (the delay is negative everywhere)";
    else
        out += " at " + hz_text(f.max_delay_f_hz) + " Hz";
    if (!f.axis_poles_hz.empty() || !f.axis_zeros_hz.empty())
        out += ", not counting the 180° phase jump at each root on the jω axis";
    out += "\n";
    // A delay between 1.5 and 2 ms over the passband is a variation of (2 - 1.5) / 2 = 25.0%.
    if (f.delay_variation_percent)
        out += "  → Passband group-delay variation: " + fixed_no_minus_zero(*f.delay_variation_percent, 1) +
               "% ((largest - smallest) / largest, over the passband below fs/2)\n";
    if (f.linearity) {
        switch (*f.linearity) {
        case PhaseLinearity::excellent: out += "  → Linear phase characteristics: Excellent (low variation)\n"; break;
        case PhaseLinearity::good: out += "  → Linear phase characteristics: Good\n"; break;
        case PhaseLinearity::poor: out += "  → Linear phase characteristics: Poor (high variation)\n"; break;
        }
    } else {
        out += "  → Linear phase characteristics: not graded (no passband with a positive delay below fs/2)\n";
    }
    return out + "\n";
}

const ResponseFeatures& SharedFeatures::get() const
{
    // The first call computes and later calls reuse the outcome, so exactly one of features_ and
    // failure_ is set afterwards. A failure is kept as well: later calls rethrow it without
    // repeating the work. The returned reference is valid only as long as this object.
    if (!features_ && !failure_) {
        try {
            features_ = response_features(filter_, sample_rate_, grid_);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    if (failure_)
        std::rethrow_exception(failure_);
    return *features_;
}

std::string frequency_section(const AnalogFilter& filter, int sample_rate)
{
    // The temporary lives until the call returns, and the text is returned by value, so nothing
    // refers to it afterwards.
    return frequency_section(filter, SharedFeatures(filter, sample_rate));
}

std::string frequency_section(const AnalogFilter& filter, const SharedFeatures& features)
{
    // Covers the formatting as well as get(), so a std::exception from either replaces the whole
    // section with one message, never a partial report.
    try {
        const ResponseFeatures& f = features.get();
        return format_classification(f, settling_of(filter)) + format_corner_frequencies(f) +
               format_bandwidth(f) + format_rolloff(f) + format_group_delay(f);
    } catch (const std::exception& e) {
        return "Could not calculate frequency response: " + std::string(e.what()) + "\n\n";
    }
}

}  // namespace sorvane
