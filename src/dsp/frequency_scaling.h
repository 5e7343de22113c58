#pragma once

#include "dsp/analog_filter.h"

#include <string>

namespace sorvane {

// Frequency scaling of the present H(s), the textbook way, done on its
// roots and expanded to coefficients last:
//  - frequency: s -> s / w0, so that what H does at 1 rad/s it does at w0
//    (a low-pass or high-pass prototype moves its edge there);
//  - lowpass_to_bandpass: s -> (s^2 + w0^2) / (B s), the low-pass around
//    0 rad/s becoming a band around w0, its edge at 1 rad/s the two
//    frequencies with geometric mean w0 and difference B;
//  - lowpass_to_bandstop: s -> B s / (s^2 + w0^2), the stop band of the
//    low-pass becoming a band around w0.
// w0 = 2 pi centre_hz, B = 2 pi bandwidth_hz (unused by frequency).
enum class ScalingKind { frequency, lowpass_to_bandpass, lowpass_to_bandstop };

struct FrequencyScaling {
    ScalingKind kind = ScalingKind::frequency;
    double centre_hz = 1.0;
    double bandwidth_hz = 1.0;
};

// The scaled H, its denominator monic. The band transformations double the
// degree. Throws sorvane::Error for a centre or bandwidth that is not a
// positive finite number, for an H with more zeros than poles (a band
// transformation has nothing to map them to), a denominator of zeros, or a
// result whose degree would exceed 20.
[[nodiscard]] AnalogFilter scale_filter(const AnalogFilter& filter, const FrequencyScaling& scaling);

// The substitution in words, with its numbers, for the user.
[[nodiscard]] std::string describe_scaling(const FrequencyScaling& scaling);

}  // namespace sorvane
