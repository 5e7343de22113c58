/*
 * Assembles the analysis text about H(s) and holds the number formatters and the stability
 * computation it uses. The report is appended in reading order, and one shared features object
 * passes through the frequency, performance and educational sections so that the costly search is
 * not repeated. A failure in the time, performance or stability part becomes a line in its place,
 * while an exception that leaves the assembly itself replaces the entire text with the error
 * report. Stability runs in two steps, first figures and then wording, and the wording relies on
 * fields that the first step sets together.
 */
#include "dsp/report.h"

#include "base/error.h"
#include "base/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <algorithm>

namespace sorvane {

namespace {

// One part of a root: 8 significant digits, with a decimal point or an
// exponent so that it reads as a real number ("1.0", "-0.05", "1e-12").
std::string root_part(double value)
{
    // Also catches -0.0, which compares equal to 0.0 and would otherwise be written with a minus
    // sign.
    if (value == 0.0)
        return "0.0";
    // to_chars ignores the locale, as %.8g would not.
    char text[40];
    // Eight significant digits need at most about 15 characters ("-1.2345678e-308"), so the buffer
    // cannot run out.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 8);
    std::string out(text, result.ptr);
    // The letters stand for an exponent, "inf" and "nan", which must not get a ".0" appended; a
    // plain "3" becomes "3.0".
    if (out.find_first_of(".eni") == std::string::npos)
        out += ".0";
    return out;
}

std::string format_root(Complex value, bool complex_form)
{
    if (!complex_form)
        return root_part(value.real());
    std::string imag = root_part(std::abs(value.imag()));
    // The sign is written apart from the magnitude because it also joins the two parts. An
    // imaginary part of -0.0 counts as positive, so a real root in complex form reads "-1.0+0.0j".
    const bool negative = std::signbit(value.imag()) && value.imag() != 0.0;
    return root_part(value.real()) + (negative ? "-" : "+") + imag + "j";
}

std::string message_of(const std::exception& e)
{
    return e.what();
}

std::string stability_lines(const AnalogFilter& filter)
{
    std::string out;
    try {
        const StabilityFigures figures = stability_figures(filter);
        out += format_stability(figures);
    } catch (const std::exception& e) {
        out += "Stability analysis error: " + message_of(e) + "\n\n";
    }
    return out;
}

std::string frame(const ReportInput& input)
{
    const std::vector<double>& num = input.filter.num;
    const std::vector<double>& den = input.filter.den;
    if (num.empty() || den.empty())
        throw Error("the numerator and the denominator need at least one coefficient");
    // The bracketed, comma-separated form is valid both as a MATLAB vector and as a Python list,
    // so the same two texts serve the listing here and the code samples at the end.
    const std::string num_text = format_coefficients(num);
    const std::string den_text = format_coefficients(den);

    std::string out;
    out += "🎯 COMPREHENSIVE MATHEMATICAL ANALYSIS & FILTER CHARACTERIZATION\n";
    out += std::string(75, '=') + "\n\n";
    out += "📋 TRANSFER FUNCTION REPRESENTATION:\n";
    out += std::string(45, '-') + "\n";
    out += "Numerator coefficients:   " + num_text + "\n";
    out += "Denominator coefficients: " + den_text + "\n\n";
    out += "Mathematical Form: H(s) = (" + format_polynomial(num) + ") / (" +
           format_polynomial(den) + ")\n\n";

    out += "🎯 1. FREQUENCY RESPONSE CHARACTERISTICS:\n";
    out += std::string(50, '-') + "\n";
    // Construction does no search; the first section that asks for the features triggers it. The
    // object refers to input.filter without copying it, so it must not outlive the input.
    const SharedFeatures features(input.filter, input.sample_rate, input.grids.frequency);
    out += frequency_section(input.filter, features);

    out += "⏱️  2. TIME DOMAIN ANALYSIS:\n";
    out += std::string(40, '-') + "\n";
    try {
        out += analyze_time_domain(input.filter, input.grids.time);
    } catch (const std::exception& e) {
        out += "Could not perform time domain analysis: " + message_of(e) + "\n\n";
    }

    out += "📊 3. PERFORMANCE METRICS:\n";
    out += std::string(35, '-') + "\n";
    try {
        out += calculate_performance_metrics(input, features);
    } catch (const std::exception& e) {
        out += "Could not calculate performance metrics: " + message_of(e) + "\n\n";
    }

    out += stability_lines(input.filter);

    out += "🎓 4. EDUCATIONAL ENHANCEMENTS:\n";
    out += std::string(40, '-') + "\n";
    out += generate_educational_content(features);

    out += "💻 IMPLEMENTATION CODE:\n";
    out += std::string(30, '-') + "\n";
    out += "MATLAB Implementation:\n";
    out += "num = " + num_text + ";\n";
    out += "den = " + den_text + ";\n";
    out += "H = tf(num, den);\n";
    out += "bode(H); step(H); impulse(H);\n\n";
    out += "Python Implementation:\n";
    out += "from scipy import signal\n";
    out += "import matplotlib.pyplot as plt\n";
    out += "H = signal.TransferFunction(" + num_text + ", " + den_text + ")\n";
    out += "w, h = signal.freqresp(H)\n";
    out += "t, y = signal.step(H)\n";
    return out;
}

}  // namespace

std::string hz_text(double f_hz)
{
    if (f_hz == 0.0)
        return "0";
    int decimals = 2;
    // Decimals grow as the frequency falls: 1.592 has floor(log10) = 0 and gets 3, 0.1592 has -1
    // and gets 4. The cap of 8 means that values below 1e-5 Hz show fewer than four significant
    // digits. The test for f_hz > 0 keeps log10 within its domain.
    if (f_hz > 0.0 && f_hz < 10.0 && std::isfinite(f_hz))
        decimals = std::min(8, 3 - static_cast<int>(std::floor(std::log10(f_hz))));
    return fixed(f_hz, decimals);
}

std::string format_coefficients(const std::vector<double>& coeffs)
{
    std::string out = "[";
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += shortest_repr(coeffs[i]);
    }
    return out + "]";
}

std::string format_roots(const std::vector<Complex>& roots)
{
    // One root off the real axis puts the whole list in complex form, so that the entries look
    // alike.
    bool complex_form = false;
    for (const Complex& r : roots)
        complex_form = complex_form || r.imag() != 0.0;
    std::string out = "[";
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (i > 0)
            out += " ";
        out += format_root(roots[i], complex_form);
    }
    return out + "]";
}

std::string format_polynomial(const std::vector<double>& coeffs, const std::string& var)
{
    std::string joined;
    const std::size_t n = coeffs.size();
    // The leading term is the one the roots and the digital filter start
    // from (without_leading_zeros): it is always written, so that the
    // degree shown is the degree computed with, in exponent form when it is
    // too small for three decimals ("1e-12s^2"). Later terms under 1e-10
    // are left out.
    const std::size_t leading = n - without_leading_zeros(coeffs).size();
    for (std::size_t i = leading; i < n; ++i) {
        const double c = coeffs[i];
        const std::size_t power = n - 1 - i;
        const bool tiny = std::abs(c) < 1e-10;
        if (tiny && i != leading)
            continue;
        std::string term;
        const std::string power_text = power >= 2 ? var + "^" + std::to_string(power)
                                                  : power == 1 ? var : "";
        // The factor 1 is dropped only where a power of the variable remains to be shown; a
        // constant term of 1 falls through and is written "1.000".
        if (power >= 1 && std::abs(c - 1.0) < 1e-10)
            term = power_text;
        else if (power >= 1 && std::abs(c + 1.0) < 1e-10)
            term = "-" + power_text;
        else if (tiny)
            term = shortest_repr(c) + power_text;
        else
            term = fixed(c, 3) + power_text;
        if (!joined.empty())
            joined += " + ";
        joined += term;
    }
    // The leading term is always written, so this happens only when nothing remains once leading
    // zeros are set aside.
    if (joined.empty())
        return "0";
    // "+ -" becomes "- ", left to right; the text between is copied whole
    // (a coefficient of 1e300 in fixed notation is some 300 characters).
    std::string out;
    out.reserve(joined.size());
    std::size_t pos = 0;
    // Negative terms were joined as "+ -", so {1, -1, -2} arrives as "s^2 + -s + -2.000" and
    // leaves as "s^2 - s - 2.000". Each match is 3 characters long, hence the step past it.
    for (std::size_t found; (found = joined.find("+ -", pos)) != std::string::npos; pos = found + 3) {
        out.append(joined, pos, found - pos);
        out += "- ";
    }
    out.append(joined, pos);
    return out;
}

MagnitudeCurve analysis_curve(const AnalogFilter& filter, int sample_rate, std::size_t points)
{
    if (sample_rate <= 0)
        throw Error("no sample rate is set");
    if (points < 2)
        throw Error("the analysis grid needs at least two frequencies");
    MagnitudeCurve curve;
    curve.freqs_hz = log_frequency_grid(0.01, sample_rate, points);
    const std::vector<Complex> h = frequency_response_hz(filter, curve.freqs_hz);
    curve.magnitude.resize(h.size());
    curve.magnitude_db.resize(h.size());
    // Index k means the same frequency in all three vectors of the curve.
    for (std::size_t k = 0; k < h.size(); ++k) {
        curve.magnitude[k] = std::abs(h[k]);
        curve.magnitude_db[k] = guarded_db(curve.magnitude[k]);
    }
    return curve;
}

StabilityFigures stability_figures(const AnalogFilter& filter)
{
    StabilityFigures out;
    out.poles = poles(filter);
    out.zeros = zeros(filter);
    out.stability = stability(out.poles);
    const std::vector<double> num = without_leading_zeros(filter.num);
    const std::vector<double> den = without_leading_zeros(filter.den);
    out.numerator_degree = num.empty() ? 0 : num.size() - 1;
    // A zero numerator gives a zero output whatever the poles are, so it settles, while
    // out.stability keeps the verdict on the poles. For an unstable H the growth is exponential,
    // so growth_power stays 0, and format_stability depends on that.
    if (num.empty() || out.stability == Stability::unstable) {
        out.settling = num.empty() || out.stability == Stability::stable ? Settling::settles : Settling::grows;
        return out;
    }
    // Poles at (or within the margin of) s = 0 that no zero there cancels,
    // and the pairs on the rest of the axis.
    const auto near_origin = [](const Complex& r) { return std::abs(r) <= stability_margin; };
    const auto origin_poles = std::count_if(out.poles.begin(), out.poles.end(), near_origin);
    const auto origin_zeros = std::count_if(out.zeros.begin(), out.zeros.end(), near_origin);
    // Net number of integrators: 1 / s^2 leaves 2 and s / s^2 leaves 1. More zeros than poles at
    // the origin are clamped to 0.
    const long long k = std::max<long long>(0, origin_poles - origin_zeros);
    std::vector<double> pairs;
    // Taking only positive imaginary parts records each conjugate pair once, by its frequency in
    // rad/s.
    for (const Complex& p : out.poles)
        if (!near_origin(p) && std::abs(p.real()) <= stability_margin && p.imag() > 0.0)
            pairs.push_back(p.imag());
    // Sorting puts nearly equal frequencies next to each other, which the neighbour comparison
    // below needs, and puts the lowest one first for oscillation_hz.
    std::sort(pairs.begin(), pairs.end());
    bool repeated = false;
    // The tolerance is relative: pairs at 1 and 1.0000005 rad/s count as one repeated pair.
    for (std::size_t i = 1; i < pairs.size(); ++i)
        repeated = repeated || pairs[i] - pairs[i - 1] <= 1e-6 * pairs[i];
    if (k > 0) {
        // y ~ c t^k / k! for large t, c = the ratio of the lowest
        // coefficients left once the roots at 0 are set aside.
        const std::size_t nz = static_cast<std::size_t>(origin_zeros);
        const std::size_t np = static_cast<std::size_t>(origin_poles);
        // Coefficients run from the highest power down, so the roots at 0 occupy the tail of each
        // list. For (s + 2) / (s^2 + 4s) this takes 2 from the numerator and, one place before the
        // end, 4 from the denominator: the step grows like 0.5 t. The min keeps the numerator
        // index in range.
        double c = num[num.size() - 1 - std::min(nz, num.size() - 1)] / den[den.size() - 1 - np];
        // Divides by k!, starting at 2 because 1! changes nothing; 1 / s^3 ends with 1/6.
        for (long long i = 2; i <= k; ++i)
            c /= static_cast<double>(i);
        out.growth_power = static_cast<int>(k);
        out.growth_coefficient = c;
    }
    // The order of these branches sets the priority. Repeated poles outweigh everything else and
    // overrule the verdict taken from stability(); a single integrator is reported as a ramp even
    // when simple oscillating pairs are present as well.
    if (k >= 2 || repeated) {
        out.stability = Stability::unstable;
        out.settling = Settling::grows;
    } else if (k == 1) {
        out.settling = Settling::ramps;
    } else if (!pairs.empty()) {
        out.settling = Settling::oscillates;
        // With several simple pairs only the lowest frequency is reported.
        out.oscillation_hz = pairs.front() / (2.0 * std::numbers::pi);
    } else {
        // Also reached when zeros cancel all the poles at 0, as in s / (s^2 + s), where k is 0.
        out.settling = Settling::settles;
    }
    return out;
}

namespace {

// Four significant digits: 0.5, 1.667, 1e+06.
std::string short_number(double value)
{
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 4);
    return std::string(text, result.ptr);
}

// Gives "0.5·t" for a ramp and "0.1667·t^3" for a triple integrator; the exponent is left out when
// it is 1.
std::string growth_text(const StabilityFigures& f)
{
    std::string power = f.growth_power == 1 ? "t" : "t^" + std::to_string(f.growth_power);
    return short_number(f.growth_coefficient) + "·" + power;
}

}  // namespace

std::string format_stability(const StabilityFigures& f)
{
    std::string out = "🔍 STABILITY ANALYSIS:\n";
    out += "-------------------------\n";
    out += "Poles: " + format_roots(f.poles) + "\n";
    out += f.zeros.empty() ? "Zeros: None\n" : "Zeros: " + format_roots(f.zeros) + "\n";
    out += "\n";
    // Without poles there is no motion to classify, so the numerator degree alone picks the
    // wording: 5 is a constant gain, s + 5 a polynomial.
    if (f.poles.empty())
        return out + (f.numerator_degree == 0 ? "✅ NO POLES (constant gain) - Always stable\n\n"
                                              : "✅ NO POLES (H(s) is a polynomial in s) - no pole can make it unstable\n\n");
    switch (f.settling) {
    case Settling::settles:
        return out + "✅ SYSTEM IS STABLE\n"
                     "   → All poles in left half-plane (Re < 0)\n"
                     "   → Filter output will remain bounded\n\n";
    // Dereferences oscillation_hz, which stability_figures sets whenever it chooses this value;
    // figures filled in by hand must do the same.
    case Settling::oscillates:
        return out + "⚠️  MARGINALLY STABLE\n"
                     "   → Simple poles on the imaginary axis (Re = 0), none in the right half-plane\n"
                     "   → The step response oscillates forever at " + hz_text(*f.oscillation_hz) +
               " Hz: it never settles\n\n";
    case Settling::ramps:
        return out + "⚠️  MARGINALLY STABLE\n"
                     "   → A simple pole at s = 0 (an integrator), none in the right half-plane\n"
                     "   → The step response ramps without bound, like " + growth_text(f) + "\n\n";
    // The only case that leaves the switch, because its explanation depends on which kind of
    // growth it is.
    case Settling::grows:
        break;
    }
    out += "❌ SYSTEM IS UNSTABLE\n";
    // Tested first because exponential growth outruns the polynomial kinds below. The margin
    // matches the one used for the axis, so a pole that rounding pushed slightly to the right is
    // not taken for a right-half-plane pole.
    const bool right_half = std::any_of(f.poles.begin(), f.poles.end(),
                                        [](const Complex& p) { return p.real() > stability_margin; });
    if (right_half)
        return out + "   → Poles in right half-plane (Re > 0)\n"
                     "   → Filter output will grow without bound (exponentially)\n\n";
    // For 1 / s^2 the power is 2 and the text ends in "0.5·t^2". A power of 0 or 1 here means that
    // the verdict came from repeated pairs, which the last return describes.
    if (f.growth_power >= 2)
        return out + "   → A repeated pole at s = 0 (" + std::to_string(f.growth_power) + " poles there)\n"
                     "   → The step response grows without bound, like " + growth_text(f) + "\n\n";
    return out + "   → Repeated poles on the imaginary axis\n"
                 "   → The step response grows without bound: an oscillation whose amplitude grows with t\n\n";
}

std::string stability_block(const AnalogFilter& filter)
{
    return stability_lines(filter);
}

std::string error_report(const std::string& message)
{
    return "❌ COMPREHENSIVE ANALYSIS ERROR: " + message + "\n"
           "\n"
           "Please check your transfer function coefficients.\n"
           "\n"
           "TROUBLESHOOTING TIPS:\n"
           "• Valid format: [1, 2, 3] for polynomial coefficients\n"
           "• Example: num=[1], den=[1, 1] represents H(s) = 1/(s+1)\n"
           "• Ensure denominator is not all zeros\n"
           "• Try the preset filters first to verify functionality\n";
}

std::string build_report(const ReportInput& input)
{
    // The text is built inside frame, so a failure there discards the partial report and the
    // caller gets either a full report or the error text, not a mixture.
    try {
        return frame(input);
    } catch (const std::exception& e) {
        return error_report(message_of(e));
    }
}

}  // namespace sorvane
