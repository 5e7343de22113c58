#include "dsp/report.h"

#include "base/error.h"
#include "base/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>

namespace sorvane {

namespace {

// One part of a root: 8 significant digits, with a decimal point or an
// exponent so that it reads as a real number ("1.0", "-0.05", "1e-12").
std::string root_part(double value)
{
    if (value == 0.0)
        return "0.0";
    // to_chars ignores the locale, as %.8g would not.
    char text[40];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 8);
    std::string out(text, result.ptr);
    if (out.find_first_of(".eni") == std::string::npos)
        out += ".0";
    return out;
}

std::string format_root(Complex value, bool complex_form)
{
    if (!complex_form)
        return root_part(value.real());
    std::string imag = root_part(std::abs(value.imag()));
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
    try {
        const MagnitudeCurve curve =
            analysis_curve(input.filter, input.sample_rate, input.grids.magnitude_points);
        std::string body = detect_corner_frequencies(curve.freqs_hz, curve.magnitude_db);
        body += calculate_bandwidth(curve.freqs_hz, curve.magnitude_db);
        body += calculate_rolloff_rates(input.filter, curve.freqs_hz, curve.magnitude_db);
        body += calculate_group_delay(input.filter, input.sample_rate, input.grids.group_delay_points);
        out += body;
    } catch (const std::exception& e) {
        out += "Could not calculate frequency response: " + message_of(e) + "\n\n";
    }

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
        out += calculate_performance_metrics(input);
    } catch (const std::exception& e) {
        out += "Could not calculate performance metrics: " + message_of(e) + "\n\n";
    }

    out += stability_lines(input.filter);

    out += "🎓 4. EDUCATIONAL ENHANCEMENTS:\n";
    out += std::string(40, '-') + "\n";
    out += generate_educational_content(input.filter, input.sample_rate, input.grids.magnitude_points);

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
    if (joined.empty())
        return "0";
    // "+ -" becomes "- ", left to right; the text between is copied whole
    // (a coefficient of 1e300 in fixed notation is some 300 characters).
    std::string out;
    out.reserve(joined.size());
    std::size_t pos = 0;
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
    return out;
}

std::string format_stability(const StabilityFigures& f)
{
    std::string out = "🔍 STABILITY ANALYSIS:\n";
    out += "-------------------------\n";
    out += "Poles: " + format_roots(f.poles) + "\n";
    out += f.zeros.empty() ? "Zeros: None\n" : "Zeros: " + format_roots(f.zeros) + "\n";
    out += "\n";
    if (f.poles.empty())
        return out + "✅ NO POLES (FIR Filter) - Always stable\n\n";
    switch (f.stability) {
    case Stability::stable:
        return out + "✅ SYSTEM IS STABLE\n"
                     "   → All poles in left half-plane (Re < 0)\n"
                     "   → Filter output will remain bounded\n\n";
    case Stability::marginally_stable:
        return out + "⚠️  MARGINALLY STABLE\n"
                     "   → Poles on imaginary axis (Re = 0)\n"
                     "   → May oscillate at certain frequencies\n\n";
    case Stability::unstable:
        break;
    }
    return out + "❌ SYSTEM IS UNSTABLE\n"
                 "   → Poles in right half-plane (Re > 0)\n"
                 "   → Filter output will grow without bound\n\n";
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
    try {
        return frame(input);
    } catch (const std::exception& e) {
        return error_report(message_of(e));
    }
}

}  // namespace sorvane
