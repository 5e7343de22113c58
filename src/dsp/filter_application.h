#pragma once

#include "base/progress.h"
#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"

#include <string_view>

namespace sorvane {

// Design frequency f_d of the digital conversion, in Hz, read from the text
// of its entry (white space around the number is ignored). Throws
// sorvane::Error giving the valid range when the text is not a number or
// the value is not strictly between 0 and sample_rate / 2.
[[nodiscard]] double parse_design_frequency(std::string_view text, int sample_rate);

// True when every denominator coefficient is within 1e-12 of zero.
[[nodiscard]] bool denominator_all_zero(const AnalogFilter& filter);

// Runs the working signal through H(s) and returns the new filtered signal,
// scaled to a peak of 0.95 (an all-zero result stays all zeros):
//  - num and den of one coefficient each (as parsed): y = x * num[0]/den[0];
//  - otherwise the cascade of second-order sections of design_sos (the
//    bilinear transform pre-warped at design_freq_hz, root by root) run in
//    64-bit floats. Should either fail, identical num and den
//    give a copy of x, a num of the single coefficient 0 gives zeros, and any
//    other H reports the failure;
//  - y is converted to 32-bit floats and then peak-scaled.
// Throws sorvane::Error for a denominator of zeros ("Denominator cannot be
// all zeros"), an empty signal, a failed transform or filtering that the
// fallbacks above do not absorb, and an output that is not finite (an
// unstable H overflows on a long recording). Nothing is returned unless
// every step succeeded. A stable H of any order that the roots of its
// coefficients fix (order 20 and more) is filtered without overflow; an H
// that is not stable may overflow on a long recording, and says so. design_freq_hz must satisfy parse_design_frequency.
[[nodiscard]] SampleBuffer apply_filter(const AnalogFilter& filter, const Samples& working_signal,
                                        int sample_rate, double design_freq_hz);

// The filtered signal of apply_filter and the factor its peak scaling
// multiplied the unscaled output by: filtered = unscaled * output_scale,
// output_scale = 0.95 / peak, and 1 for an all-zero output (not scaled).
struct ScaledOutput {
    SampleBuffer samples;
    double output_scale = 1.0;
};

// apply_filter, also saying by how much the output was scaled (what the
// spectrum's "true gain" view undoes). Same contract and failures. The
// samples filtered are counted on `progress`; a cancellation throws
// Cancelled.
[[nodiscard]] ScaledOutput apply_filter_scaled(const AnalogFilter& filter, const Samples& working_signal,
                                               int sample_rate, double design_freq_hz,
                                               Progress* progress = nullptr);

// The same, writing the result over `storage` (its contents are discarded)
// rather than into fresh memory: a caller that filters again and again
// saves the first touch of tens of megabytes per result, which costs as much
// as the filtering itself. `storage` is lost when the filtering fails.
[[nodiscard]] ScaledOutput apply_filter_scaled(const AnalogFilter& filter, const Samples& working_signal,
                                               int sample_rate, double design_freq_hz, Samples storage,
                                               Progress* progress = nullptr);

}  // namespace sorvane
