/*
 * Turns a digital filter and the analog H(s) it came from into source text for Python, MATLAB or
 * C. The public entry point validates its input first and then hands over to one writer per
 * format, so the writers themselves test nothing and count on at least one section, finite
 * coefficients and a leading denominator coefficient of exactly 1. Each writer starts with the
 * same provenance comment and appends the rest piece by piece, sending its numbers through two
 * small formatters, one for double and one for float. Nothing is kept between calls.
 */
#include "dsp/coefficient_export.h"

#include "base/error.h"
#include "base/text_format.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace sorvane {
namespace {

std::string number(double value)
{
    return shortest_repr(value);
}

// The shortest text that reads back as the same float, as a C float literal
// ("0.5f", "1.0f", "1e-05f"): a bare "1f" would not compile.
std::string float_literal(double value)
{
    // The shortest text of a float needs at most 15 characters, as in "-1.17549435e-38", so 32
    // leave ample room and the error code of to_chars goes unread.
    char buffer[32];
    // The cast to float comes before the conversion, so the digits are the shortest for the float:
    // 0.1 gives "0.1" and not the long decimal expansion of the nearest float.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    std::string text(buffer, result.ptr);
    // Text without a point or an exponent gets ".0" before the suffix: 1 becomes "1", then "1.0",
    // then "1.0f". 100000 comes out of to_chars as "1e+05", already has its 'e' and needs only the
    // "f".
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text + "f";
}

// The separator goes between values only. An empty vector gives an empty string, so the brackets a
// writer puts around it come out as "[]".
std::string joined(const std::vector<double>& values, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += separator;
        out += number(values[i]);
    }
    return out;
}

// This order is a contract with the exported code: sosfilt in SciPy and MATLAB expects b before a
// in each row, the MATLAB loop takes columns 1:3 and 4:6, and the C function reads c[0] to c[2],
// c[4] and c[5]. Reordering here means changing all of them.
std::array<double, 6> row(const SosSection& section)
{
    return {section.b[0], section.b[1], section.b[2], section.a[0], section.a[1], section.a[2]};
}

std::string row_text(const SosSection& section, std::string_view separator, bool as_float = false)
{
    std::string out;
    const std::array<double, 6> values = row(section);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += separator;
        out += as_float ? float_literal(values[i]) : number(values[i]);
    }
    return out;
}

// Two kinds of failure are kept apart: std::invalid_argument for a call that breaks the contract,
// and Error, with text meant for the user, for a filter whose numbers cannot be exported.
void check(const AnalogFilter& analog, const SosFilter& sos, double sample_rate_hz, double design_freq_hz)
{
    if (sos.sections.empty())
        throw std::invalid_argument("export_coefficients: the filter has no sections");
    for (const SosSection& section : sos.sections) {
        // The exported C function never divides by a0, so any other value would change the gain
        // there without notice. A NaN also compares unequal to 1 and therefore ends here, before
        // the finiteness test.
        if (section.a[0] != 1.0)
            throw std::invalid_argument("export_coefficients: a section with a[0] != 1");
        for (double value : row(section)) {
            if (!std::isfinite(value))
                throw Error("the digital filter has a coefficient that is not a finite number, which no "
                            "other tool can use; check that H(s) is stable and its design frequency "
                            "lies below half the sample rate");
        }
    }
    // The list holds pointers, so both vectors are scanned in place without being copied.
    for (const auto* coefficients : {&analog.num, &analog.den}) {
        for (double value : *coefficients)
            if (!std::isfinite(value))
                throw Error("H(s) has a coefficient that is not a finite number");
    }
    // The negated comparison also catches NaN, which fails every ordering test. Infinity passes ">
    // 0" and needs the separate finiteness test. The design frequency only has to be finite here.
    if (!(sample_rate_hz > 0.0) || !std::isfinite(sample_rate_hz) || !std::isfinite(design_freq_hz))
        throw std::invalid_argument("export_coefficients: bad sample rate or design frequency");
}

// The comment prefix is repeated at the start of each line. "#" and "%" make every line a comment
// by themselves, while " *" works only inside a block comment that the caller has already opened.
std::string origin_lines(std::string_view comment, const AnalogFilter& analog, const SosFilter& sos,
                         double sample_rate_hz, double design_freq_hz)
{
    const std::string c(comment);
    return c + " Digital filter exported by Sorvane.\n" + c + " H(s) = num(s) / den(s), num = [" +
           joined(analog.num, ", ") + "], den = [" + joined(analog.den, ", ") + "],\n" + c +
           " discretised with the bilinear transform at fs = " + number(sample_rate_hz) +
           " Hz, pre-warped at " + number(design_freq_hz) + " Hz\n" + c +
           " (the digital response equals H there), as " + std::to_string(sos.sections.size()) +
           " second-order section" + (sos.sections.size() == 1 ? "" : "s") +
           " with the overall gain in the first.\n";
}

std::string python(const AnalogFilter& analog, const SosFilter& sos, double fs, double fd)
{
    std::string out = origin_lines("#", analog, sos, fs, fd);
    out += "import numpy as np\n"
           "from scipy import signal\n"
           "\n";
    out += "fs = " + number(fs) + "  # sample rate, Hz\n";
    out += "design_freq_hz = " + number(fd) + "\n\n";
    out += "# Analog H(s): coefficients from the highest power of s down.\n";
    out += "num = np.array([" + joined(analog.num, ", ") + "])\n";
    out += "den = np.array([" + joined(analog.den, ", ") + "])\n\n";
    out += "# One row per second-order section: [b0, b1, b2, a0, a1, a2].\n";
    out += "sos = np.array([\n";
    // Each row ends in a comma, the last one too, which Python allows inside a list.
    for (const SosSection& section : sos.sections)
        out += "    [" + row_text(section, ", ") + "],\n";
    out += "])\n\n\n";
    // sosfilt is called without an initial state, so each call starts from rest; a signal cut into
    // blocks would not carry its state from one call to the next.
    out += "def apply_filter(x):\n"
           "    \"\"\"Filters the samples x, taken at fs, from a zero initial state.\"\"\"\n"
           "    return signal.sosfilt(sos, x)\n";
    return out;
}

std::string matlab(const AnalogFilter& analog, const SosFilter& sos, double fs, double fd)
{
    std::string out = origin_lines("%", analog, sos, fs, fd);
    out += "fs = " + number(fs) + ";  % sample rate, Hz\n";
    out += "design_freq_hz = " + number(fd) + ";\n\n";
    out += "% Analog H(s): coefficients from the highest power of s down.\n";
    // A space is enough to separate MATLAB elements, and a minus sign stays attached to its
    // number: "[1 -2 3]" is three elements.
    out += "num = [" + joined(analog.num, " ") + "];\n";
    out += "den = [" + joined(analog.den, " ") + "];\n\n";
    out += "% One row per second-order section: [b0 b1 b2 a0 a1 a2].\n";
    out += "sos = [\n";
    // Inside brackets a line break ends a matrix row, so the rows need no semicolons.
    for (const SosSection& section : sos.sections)
        out += "    " + row_text(section, " ") + "\n";
    out += "];\n\n";
    // Written as comments, so that running the script only defines variables. The loop feeds the
    // output of each section into the next, as the cascade requires.
    out += "% y = sosfilt(sos, x);   % with the Signal Processing Toolbox, or without it:\n"
           "% y = x;\n"
           "% for k = 1:size(sos, 1)\n"
           "%     y = filter(sos(k, 1:3), sos(k, 4:6), y);\n"
           "% end\n";
    return out;
}

std::string c_header(const AnalogFilter& analog, const SosFilter& sos, double fs, double fd)
{
    // The block comment opened here stays open through the origin lines and is closed at the end
    // of the usage text below.
    std::string out = "/*\n" + origin_lines(" *", analog, sos, fs, fd);
    out += " *\n"
           " * Use, one sample at a time, from a zero initial state:\n"
           " *     sorvane_filter_state state;\n"
           " *     sorvane_filter_reset(&state);\n"
           " *     y = sorvane_filter_process(&state, x);\n"
           " * or sorvane_filter_state_f, sorvane_filter_reset_f and sorvane_filter_process_f\n"
           " * in single precision, for a processor without a double-precision unit.\n"
           " */\n"
           "#ifndef SORVANE_FILTER_H\n"
           "#define SORVANE_FILTER_H\n\n";
    out += "#define SORVANE_FILTER_SAMPLE_RATE_HZ " + number(fs) + "\n";
    out += "#define SORVANE_FILTER_DESIGN_FREQ_HZ " + number(fd) + "\n";
    // This macro sizes both tables and the state arrays and bounds the loops. It is at least 1
    // because an empty filter was rejected earlier; C has no arrays of length zero.
    out += "#define SORVANE_FILTER_SECTIONS " + std::to_string(sos.sections.size()) + "\n\n";
    out += "/* One row per second-order section: b0, b1, b2, a0, a1, a2 (a0 = 1). */\n";
    out += "static const double sorvane_filter_sos[SORVANE_FILTER_SECTIONS][6] = {\n";
    for (const SosSection& section : sos.sections)
        out += "    {" + row_text(section, ", ") + "},\n";
    out += "};\n\n";
    out += "static const float sorvane_filter_sos_f[SORVANE_FILTER_SECTIONS][6] = {\n";
    for (const SosSection& section : sos.sections)
        out += "    {" + row_text(section, ", ", true) + "},\n";
    out += "};\n\n";
    // One template for both precisions keeps the two functions identical.
    const auto functions = [](const std::string& suffix, const std::string& type) {
        // The suffix must match the table names written above, since it also selects
        // sorvane_filter_sos or sorvane_filter_sos_f. In the loop z[0] is updated first because it
        // needs the old z[1]. With b = 0.5, 0.5, 0 and a = 1, 0, 0, two inputs of 1 give 0.5
        // (leaving z[0] = 0.5) and then 1.
        return "typedef struct {\n"
               "    " + type + " z[SORVANE_FILTER_SECTIONS][2];\n"
               "} sorvane_filter_state" + suffix + ";\n\n"
               "static inline void sorvane_filter_reset" + suffix + "(sorvane_filter_state" + suffix +
               " *state)\n"
               "{\n"
               "    int k;\n"
               "    for (k = 0; k < SORVANE_FILTER_SECTIONS; ++k) {\n"
               "        state->z[k][0] = 0;\n"
               "        state->z[k][1] = 0;\n"
               "    }\n"
               "}\n\n"
               "/* Direct form II transposed, section by section. */\n"
               "static inline " + type + " sorvane_filter_process" + suffix + "(sorvane_filter_state" +
               suffix + " *state, " + type + " x)\n"
               "{\n"
               "    int k;\n"
               "    for (k = 0; k < SORVANE_FILTER_SECTIONS; ++k) {\n"
               "        const " + type + " *c = sorvane_filter_sos" + suffix + "[k];\n"
               "        " + type + " *z = state->z[k];\n"
               "        const " + type + " y = c[0] * x + z[0];\n"
               "        z[0] = c[1] * x - c[4] * y + z[1];\n"
               "        z[1] = c[2] * x - c[5] * y;\n"
               "        x = y;\n"
               "    }\n"
               "    return x;\n"
               "}\n\n";
    };
    out += functions("", "double");
    out += functions("_f", "float");
    out += "#endif /* SORVANE_FILTER_H */\n";
    return out;
}

}  // namespace

// The match is exact and case-sensitive: "Python" gives nothing.
std::optional<CoefficientFormat> coefficient_format_from_name(std::string_view name)
{
    if (name == "python")
        return CoefficientFormat::python;
    if (name == "matlab")
        return CoefficientFormat::matlab;
    if (name == "c")
        return CoefficientFormat::c;
    return std::nullopt;
}

std::string export_coefficients(CoefficientFormat format, const AnalogFilter& analog, const SosFilter& sos,
                                double sample_rate_hz, double design_freq_hz)
{
    // Has to come before any writer runs, as they format whatever they are given.
    check(analog, sos, sample_rate_hz, design_freq_hz);
    switch (format) {
    case CoefficientFormat::python:
        return python(analog, sos, sample_rate_hz, design_freq_hz);
    case CoefficientFormat::matlab:
        return matlab(analog, sos, sample_rate_hz, design_freq_hz);
    case CoefficientFormat::c:
        return c_header(analog, sos, sample_rate_hz, design_freq_hz);
    }
    // Reached only by a value cast into the enum from outside its three names. Without a default
    // label, compilers can warn when a new format lacks its case.
    throw std::invalid_argument("export_coefficients: unknown format");
}

}  // namespace sorvane
