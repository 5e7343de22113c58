#pragma once

#include "dsp/analog_filter.h"

#include <span>
#include <string>
#include <vector>

namespace sorvane {

// A digital IIR filter: b (numerator) and a (denominator) are coefficients of
// powers of z^-1 from z^0 on, with a[0] = 1 and a.size() == b.size().
struct DigitalFilter {
    std::vector<double> b;
    std::vector<double> a;
};

// The constant K of the bilinear substitution s = K * (z - 1) / (z + 1),
// pre-warped so that the analog and digital responses agree exactly at
// design_freq_hz: K = 2*pi*f_d / tan(pi*f_d / sample_rate). As f_d -> 0 it
// tends to 2 * sample_rate (plain Tustin); at the default f_d = 1 Hz the two
// differ by (pi/sample_rate)^2 / 3 relative, 1.7e-9 at 44.1 kHz.
// Requires 0 < design_freq_hz < sample_rate_hz / 2 (checked by the caller).
[[nodiscard]] double bilinear_constant(double sample_rate_hz, double design_freq_hz);

// The user's messages for an H(s) that has no digital counterpart, shared
// by bilinear() and design_sos() (sos.h).
[[nodiscard]] std::string improper_message(std::size_t num_degree, std::size_t den_degree);
[[nodiscard]] std::string singular_pole_message(double k);

// Bilinear transform of H(s) with s = k * (z - 1) / (z + 1), as
// scipy.signal.bilinear does with k = 2 * fs; numerator and denominator may
// have different degrees. Leading coefficients that are exactly 0 are
// dropped first (any non-zero value, however small, is a genuine term).
// Throws sorvane::Error when
//  - H is improper (numerator degree above denominator degree): it has no
//    causal digital counterpart;
//  - den(k), the leading coefficient of the digital denominator, vanishes:
//    exactly, or within 1e-6 of the sum of the magnitudes of its terms. A
//    pole that close to s = k lands at |z| > 1e6, where the output overflows
//    within a few dozen samples; this also catches the pole at 2/T of the
//    plain transform when the pre-warp moves k by a few parts in 1e8.
[[nodiscard]] DigitalFilter bilinear(const AnalogFilter& filter, double k);

// y[n] = b[0] x[n] + ... + b[M] x[n-M] - a[1] y[n-1] - ... - a[M] y[n-M],
// zero initial state, in transposed direct form II, 64-bit floats throughout
// (scipy.signal.lfilter with a[0] = 1). No checks inside: a non-finite
// output is returned as such.
[[nodiscard]] std::vector<double> filter_signal(const DigitalFilter& filter,
                                                std::span<const float> x);
[[nodiscard]] std::vector<double> filter_signal(const DigitalFilter& filter,
                                                std::span<const double> x);

// The same filtering, each output value converted to float as it is
// produced (no 64-bit copy of the whole signal); a value beyond the float
// range, or not finite, is stored as NaN. y.size() must equal x.size().
void filter_signal_to_float(const DigitalFilter& filter, std::span<const float> x, std::span<float> y);

}  // namespace sorvane
