#pragma once

#include "dsp/analog_filter.h"
#include "dsp/bode_data.h"

#include <string>
#include <vector>

namespace sorvane {

enum class FilterBand { lowpass, highpass, bandpass, bandstop };

// A pass/stop template in Hz: one pass and one stop edge for a low- or
// high-pass, two of each (ascending) for a band-pass or band-stop. In the
// pass band the magnitude must not fall more than ripple_db below 0 dB; in
// the stop band it must stay at least attenuation_db below 0 dB.
struct DesignTemplate {
    FilterBand band = FilterBand::lowpass;
    std::vector<double> pass_hz;
    std::vector<double> stop_hz;
    double ripple_db = 1.0;
    double attenuation_db = 40.0;
};

// One region the magnitude must stay out of, from f_lo_hz to f_hi_hz (0 and
// infinity at the open ends). A pass region forbids magnitudes below
// level_db (-ripple_db), a stop region magnitudes above it (-attenuation_db).
struct TemplateRegion {
    double f_lo_hz = 0.0;
    double f_hi_hz = 0.0;
    double level_db = 0.0;
    bool pass = true;
};

// The regions of a template: one pass region for a low- or high-pass, two
// for a band-stop, one for a band-pass; stop regions likewise.
[[nodiscard]] std::vector<TemplateRegion> template_regions(const DesignTemplate& limits);

// The worst margin of a magnitude curve against the template: over the
// checked frequencies, the smallest distance in dB between the curve and a
// forbidden region it must stay out of (positive: outside, by that much;
// negative: inside). A frequency where the response is not finite counts
// as -infinity.
struct TemplateMargin {
    double worst_margin_db = 0.0;
    double at_hz = 0.0;
    bool in_pass_band = true;

    // Within 1e-6 dB of the boundary counts as meeting it: a design that
    // meets its pass edge exactly lands there up to rounding.
    [[nodiscard]] bool meets() const { return worst_margin_db >= -1e-6; }
};

// The margin of H(s) itself, on 4096 frequencies spaced evenly in log f from
// a thousandth of the lowest edge to a thousand times the highest, with
// every edge added.
[[nodiscard]] TemplateMargin analog_margin(const DesignTemplate& limits, const AnalogFilter& filter);

// The margin of the digital filter applied at design.sample_rate_hz (the
// bilinear transform pre-warped at design.design_freq_hz), on the same kind
// of grid ending at half the sample rate; regions beyond fs/2 are not
// checked. Throws sorvane::Error as digital_frequency_response does.
[[nodiscard]] TemplateMargin digital_margin(const DesignTemplate& limits, const AnalogFilter& filter,
                                            const DigitalDesign& design);

// "-0.42 dB at 1,234.5 Hz (stop band)": a margin for the user.
[[nodiscard]] std::string describe_margin(const TemplateMargin& margin);

}  // namespace sorvane
