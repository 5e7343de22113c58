#pragma once

#include "base/float_scan.h"
#include "base/progress.h"
#include "dsp/analog_filter.h"

#include <array>
#include <span>
#include <vector>

namespace sorvane {

// Zeros, poles and gain of a transfer function: H = gain * prod(x - z) / prod(x - p).
struct Zpk {
    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    double gain = 1.0;
};

// One second-order section b(z^-1) / a(z^-1) with a[0] = 1, laid out as a row
// of scipy's sos array: [b0 b1 b2 a0 a1 a2].
struct SosSection {
    std::array<double, 3> b{};
    std::array<double, 3> a{1.0, 0.0, 0.0};
};

// A cascade of second-order sections. The overall gain is folded into the
// first section's numerator, as scipy.signal.zpk2sos folds it.
struct SosFilter {
    std::vector<SosSection> sections;
};

// Zeros, poles and gain of H(s): the roots of num and den (poles() and
// zeros()), and gain = the leading numerator coefficient over the leading
// denominator coefficient, leading zeros dropped by without_leading_zeros.
// A numerator of zeros gives no zeros and gain 0.
[[nodiscard]] Zpk analog_zpk(const AnalogFilter& filter);

// The bilinear transform s = k (z - 1) / (z + 1) root by root, as
// scipy.signal.bilinear_zpk with fs = k / 2: z = (k + s) / (k - s) for each
// zero and pole, the zeros H(s) has at infinity (one per excess pole) at
// z = -1, and gain * prod(k - zeros) / prod(k - poles). The products are
// taken in logarithms, so that no intermediate overflows.
// Throws sorvane::Error when H is improper (more zeros than poles), when a
// pole lies within 1e-6 (relative) of s = k, where the digital pole would
// land beyond |z| = 1e6, or when a digital root or the gain is not finite.
[[nodiscard]] Zpk bilinear_zpk(const Zpk& analog, double k);

// Second-order sections of a digital zpk, paired exactly as
// scipy.signal.zpk2sos(z, p, k) with its default pairing 'nearest': the
// pole closest to the unit circle goes into the last section together with
// its conjugate (or the next real pole) and the nearest zeros; the gain is
// folded into the first section. Roots whose |Im| is at most 1e-14 of their
// size count as real here, as they do in scipy. Complex roots must come in
// conjugate pairs (throws sorvane::Error otherwise).
[[nodiscard]] SosFilter zpk2sos(const Zpk& digital);

// The cascade in 64-bit floats with zero initial state, each section in
// transposed direct form II (scipy.signal.sosfilt). No checks inside: a
// non-finite output is returned as such.
[[nodiscard]] std::vector<double> sos_filter_signal(const SosFilter& filter, std::span<const double> x);
[[nodiscard]] std::vector<double> sos_filter_signal(const SosFilter& filter, std::span<const float> x);

// The same cascade, each output value converted to float as it is produced;
// a value beyond the float range, or not finite, is stored as NaN.
// y.size() must equal x.size(). Returns the largest |y| and whether every
// value is finite (peak_of_finite of y, found as y is written). The
// samples filtered are counted on `progress` every few tens of thousands
// (throws Cancelled when it is cancelled; y is then partly written).
Peak sos_filter_signal_to_float(const SosFilter& filter, std::span<const float> x, std::span<float> y,
                                Progress* progress = nullptr);

// The digital frequency response H(e^{j 2 pi f / sample_rate}) of the
// cascade at each frequency f in Hz (scipy.signal.sosfreqz at those
// frequencies).
[[nodiscard]] std::vector<Complex> sos_frequency_response(const SosFilter& filter,
                                                          std::span<const double> f_hz,
                                                          double sample_rate_hz);

// The digital filter the application runs for H(s): zeros, poles and gain of
// H, the bilinear transform pre-warped at design_freq_hz (k from
// bilinear_constant), and sections paired as zpk2sos. Throws sorvane::Error
// with the user's message when the denominator is zero, H is improper, a
// pole lies at s = k, or the digital coefficients overflow.
// Requires 0 < design_freq_hz < sample_rate_hz / 2.
[[nodiscard]] SosFilter design_sos(const AnalogFilter& filter, double sample_rate_hz,
                                   double design_freq_hz);

}  // namespace sorvane
