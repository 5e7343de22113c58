#pragma once

// The case the report's fuzz target reads from its input bytes, and the
// writer of those bytes for a chosen case (the seed corpus of real filters
// comes from it). Both sides are kept here, call for call, so that they
// cannot drift apart.
#include "dsp/report.h"
#include "dsp/filter_application.h"
#include "fuzz_input.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvane::fuzzing {

struct ReportCase {
    int sample_rate = 0;
    AnalogFilter filter;  // denominator never all zeros (the filter box refuses it)
    Samples signal;       // 1 to max_signal_samples values in [-0.95, 0.95]
    bool has_noise = false;
    double design_freq_hz = 0.0;  // strictly inside (0, sample_rate / 2)
};

inline constexpr std::size_t max_coefficients = 22;
inline constexpr std::size_t max_signal_samples = 256;

// Values that stress the numerics: huge and tiny magnitudes, the edges of
// the double range, exact zeros (leading zeros included) and units.
inline constexpr double special_coefficients[] = {
    0.0, 1.0, -1.0, 0.1, 1e12, -1e12, 1e-12, -1e-12,
    1e300, -1e300, 1e-300, 4.9e-324, 1.7976931348623157e308, 2.0, 16000.0, -16000.0,
};

inline constexpr int common_sample_rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 1, 3};
inline constexpr int max_sample_rate = 768000;

// How a coefficient is coded: one byte for the kind, then its value.
enum CoefficientKind : int { special_kind, small_integer_kind, power_of_ten_kind, raw_kind };

inline double read_coefficient(FuzzInput& in)
{
    switch (in.integer<int>(0, 3)) {
    case special_kind:
        return in.pick(special_coefficients);
    case small_integer_kind:
        return static_cast<double>(in.integer<int>(-4, 4));
    case power_of_ten_kind: {
        const double sign = in.flag() ? -1.0 : 1.0;
        return sign * std::pow(10.0, in.integer<int>(-15, 15));
    }
    default: {
        // Finite values only: the parser never gives any other.
        const double v = in.raw_double();
        return std::isfinite(v) ? v : 0.0;
    }
    }
}

inline std::vector<double> read_coefficients(FuzzInput& in)
{
    std::vector<double> out(in.integer<std::size_t>(1, max_coefficients));
    for (double& v : out)
        v = read_coefficient(in);
    return out;
}

inline ReportCase read_report_case(FuzzInput& in)
{
    ReportCase c;
    c.sample_rate = in.flag() ? in.pick(common_sample_rates) : in.integer<int>(1, max_sample_rate);
    c.filter.num = read_coefficients(in);
    c.filter.den = read_coefficients(in);
    if (denominator_all_zero(c.filter))
        c.filter.den.back() = 1.0;
    c.signal.resize(in.integer<std::size_t>(1, max_signal_samples));
    for (float& v : c.signal)
        v = static_cast<float>(in.fraction_between(-0.95, 0.95));
    c.has_noise = in.flag();
    // The design frequency entry accepts anything strictly inside (0, fs/2).
    const double nyquist = c.sample_rate / 2.0;
    c.design_freq_hz = in.flag() && nyquist > 1.0 ? 1.0 : nyquist * in.fraction_between(1e-6, 0.999999);
    return c;
}

// A case to write: the filter's coefficients are written exactly (small
// integers in one byte, anything else as its 64-bit pattern); the samples
// and the design frequency to within 2^-32 of their range.
struct ReportSeed {
    int sample_rate = 44100;  // 1 to max_sample_rate
    AnalogFilter filter;      // 1 to max_coefficients coefficients each
    Samples signal;           // 1 to max_signal_samples values in [-0.95, 0.95]
    bool has_noise = false;
    double design_fraction = 0.5;  // of the Nyquist frequency, in [1e-6, 0.999999]
    bool raw_coefficients = false;  // every coefficient as its 64-bit pattern (the longest coding)
};

inline void write_coefficients(FuzzOutput& out, const std::vector<double>& values, bool raw)
{
    out.integer<std::size_t>(values.size(), 1, max_coefficients);
    for (double v : values) {
        const bool negative_zero = v == 0.0 && std::signbit(v);
        if (!raw && v == std::round(v) && std::abs(v) <= 4.0 && !negative_zero) {
            out.integer<int>(small_integer_kind, 0, 3);
            out.integer<int>(static_cast<int>(v), -4, 4);
        } else {
            out.integer<int>(raw_kind, 0, 3);
            out.raw_double(v);
        }
    }
}

inline std::vector<std::uint8_t> write_report_case(const ReportSeed& seed)
{
    FuzzOutput out;
    out.flag(false);
    out.integer<int>(seed.sample_rate, 1, max_sample_rate);
    write_coefficients(out, seed.filter.num, seed.raw_coefficients);
    write_coefficients(out, seed.filter.den, seed.raw_coefficients);
    out.integer<std::size_t>(seed.signal.size(), 1, max_signal_samples);
    for (float v : seed.signal)
        out.fraction_between(v, -0.95, 0.95);
    out.flag(seed.has_noise);
    out.flag(false);
    out.fraction_between(seed.design_fraction, 1e-6, 0.999999);
    return out.bytes();
}

}  // namespace sorvane::fuzzing
