/*
 * Moves a filter to another frequency, or turns a low-pass into a band-pass or band-stop, and
 * describes the substitution in words. scale_filter checks its input, factors H into zeros, poles
 * and gain, transforms those, then expands them back to coefficients. describe_scaling works from
 * the same settings but neither needs the filter nor checks the numbers.
 */
#include "dsp/frequency_scaling.h"

#include "base/error.h"
#include "base/text_format.h"
#include "dsp/filter_design.h"
#include "dsp/filter_prototypes.h"
#include "dsp/pole_zero.h"
#include "dsp/sos.h"

#include <cmath>
#include <numbers>

namespace sorvane {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

std::vector<RootGroup> groups_of(const std::vector<Complex>& roots)
{
    // A root in the upper half plane stands for its conjugate pair, so the lower one is skipped:
    // -1 ± 2j and -3 give two groups. Complex roots must therefore arrive in pairs, and real ones
    // with an imaginary part of exactly zero.
    std::vector<RootGroup> groups;
    for (const Complex& r : roots) {
        if (r.imag() > 0.0)
            groups.push_back({r, 1});
        else if (r.imag() == 0.0)
            groups.push_back({Complex(r.real(), 0.0), 1});
    }
    return groups;
}

void require_positive(double value, const char* what)
{
    if (!std::isfinite(value) || !(value > 0.0))
        throw Error(std::string("The ") + what + " must be a positive number of Hz, not " + shortest_number(value)
                    + ".");
}

}  // namespace

AnalogFilter scale_filter(const AnalogFilter& filter, const FrequencyScaling& scaling)
{
    require_positive(scaling.centre_hz, scaling.kind == ScalingKind::frequency ? "frequency" : "centre frequency");
    // Plain frequency scaling ignores the bandwidth, so a meaningless value there is accepted.
    if (scaling.kind != ScalingKind::frequency)
        require_positive(scaling.bandwidth_hz, "bandwidth");
    if (without_leading_zeros(filter.den).empty())
        throw Error("Denominator cannot be all zeros");
    const Zpk zpk = analog_zpk(filter);
    const double w0 = two_pi * scaling.centre_hz;
    const double bw = two_pi * scaling.bandwidth_hz;
    Zpk scaled;
    if (scaling.kind == ScalingKind::frequency) {
        scaled = to_lowpass(zpk, w0);
    } else {
        if (zpk.zeros.size() > zpk.poles.size())
            throw Error("H(s) has more zeros than poles: a band transformation has no place for them.");
        // Checked before transforming, as each pole becomes two: degree 10 gives 20 and passes, 11
        // would give 22.
        if (2 * zpk.poles.size() > static_cast<std::size_t>(max_design_degree))
            throw Error("A band transformation doubles the degree: H(s) of degree "
                        + std::to_string(zpk.poles.size()) + " would have degree "
                        + std::to_string(2 * zpk.poles.size()) + ", above 20.");
        scaled = scaling.kind == ScalingKind::lowpass_to_bandpass ? to_bandpass(zpk, w0, bw) : to_bandstop(zpk, w0, bw);
    }
    // H = 0 keeps its scaled denominator, with a single zero coefficient as numerator.
    if (zpk.gain == 0.0)
        return {{0.0}, expand_roots(groups_of(scaled.poles), 1.0)};
    // The gain goes into the numerator alone, which leaves the denominator monic.
    return {expand_roots(groups_of(scaled.zeros), scaled.gain), expand_roots(groups_of(scaled.poles), 1.0)};
}

std::string describe_scaling(const FrequencyScaling& scaling)
{
    const double w0 = two_pi * scaling.centre_hz;
    const std::string centre = shortest_number(scaling.centre_hz) + " Hz";
    switch (scaling.kind) {
    case ScalingKind::frequency:
        return "s is replaced by s/ω0 with ω0 = 2π·" + centre + " = " + fixed(w0, 3)
               + " rad/s: every frequency of H is multiplied by ω0, so what H did at 1 rad/s it now does at "
               + centre + ".";
    case ScalingKind::lowpass_to_bandpass:
    case ScalingKind::lowpass_to_bandstop: {
        const double bw = scaling.bandwidth_hz;
        // The edges satisfy f1 · f2 = centre² and f2 - f1 = bw; this is the positive root of f1² +
        // bw · f1 - centre² = 0. Centre 1000 and bandwidth 1500 give (-1500 + 2500) / 2 = 500 Hz
        // and 2000 Hz.
        const double f1 = (-bw + std::sqrt(bw * bw + 4.0 * scaling.centre_hz * scaling.centre_hz)) / 2.0;
        const std::string numbers = "ω0 = 2π·" + centre + " and B = 2π·" + shortest_number(bw) + " Hz";
        const std::string edges = fixed(f1, 2) + " Hz and " + fixed(f1 + bw, 2) + " Hz";
        if (scaling.kind == ScalingKind::lowpass_to_bandpass)
            return "s is replaced by (s² + ω0²)/(B·s) with " + numbers
                   + ": the low-pass response around 0 moves to a band around " + centre
                   + ", and its edge at 1 rad/s becomes the two frequencies " + edges
                   + " (geometric mean the centre, difference the bandwidth). The degree doubles.";
        return "s is replaced by B·s/(s² + ω0²) with " + numbers
               + ": the pass band of the low-pass becomes everything outside a stop band around " + centre
               + ", its edge at 1 rad/s the two frequencies " + edges + ". The degree doubles.";
    }
    }
    return {};
}

}  // namespace sorvane
