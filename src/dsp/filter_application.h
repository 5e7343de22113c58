#pragma once

#include "base/progress.h"
#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"

#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// Design frequency f_d of the digital conversion, in Hz, read from the text
// of its entry (white space around the number is ignored). Throws
// sorvane::Error giving the valid range when the text is not a number or
// the value is not strictly between 0 and sample_rate / 2.
[[nodiscard]] double parse_design_frequency(std::string_view text, int sample_rate);

// True when every denominator coefficient is within 1e-12 of zero.
[[nodiscard]] bool denominator_all_zero(const AnalogFilter& filter);

// True when every numerator coefficient is exactly zero (H = 0).
[[nodiscard]] bool numerator_all_zero(const AnalogFilter& filter);

// Why H(s) is not applied to a recording, or nullopt when it may be:
//  - a denominator of zeros: "Denominator cannot be all zeros";
//  - a numerator of zeros (H = 0, whose output is silence);
//  - an unstable H (a pole with Re > stability_margin, stability.h), of any
//    order: its output grows without bound, so whether a recording
//    overflows would depend only on its length. Identical num and den
//    (H = 1) are not refused. A marginally stable H (a pole on the jw
//    axis) is applied.
// The message names the fault and what to change.
[[nodiscard]] std::optional<std::string> refusal_of(const AnalogFilter& filter);

// Runs the working signal through H(s) and returns the new filtered signal,
// scaled to a peak of 0.95 (an all-zero result stays all zeros):
//  - num and den of one coefficient each (as parsed): y = x * num[0]/den[0];
//  - otherwise the cascade of second-order sections of design_sos (the
//    bilinear transform pre-warped at design_freq_hz, root by root) run in
//    64-bit floats. Should either fail, identical num and den
//    give a copy of x, and any other H reports the failure;
//  - y is converted to 32-bit floats and then peak-scaled.
// Throws sorvane::Error with the message of refusal_of for an H it refuses
// (a denominator or a numerator of zeros, an unstable H), for an empty signal, a failed transform or filtering that the
// fallbacks above do not absorb, and an output that is not finite (an
// marginally stable H can grow on a long recording, a gain beyond the float
// range). Nothing is returned unless every step succeeded. A stable H of any
// order that the roots of its coefficients fix (order 20 and more) is
// filtered without overflow. design_freq_hz must satisfy
// parse_design_frequency.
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
