#pragma once

#include "dsp/analog_filter.h"
#include "dsp/bode_data.h"

#include <cstddef>
#include <vector>

namespace sorvane {

// The response of the applied digital filter measured as in the lab: an
// exponential sweep from sweep_from_hz to half the sample rate is run
// through the filter, followed by silence until the filter's output has died
// away, and at each frequency f of the grid the response is recovered as
// Y(f) / X(f), the transforms of output and input correlated with
// e^{-j 2 pi f n / fs} over the whole run. Since the run holds the whole
// output, this is exact for a linear filter wherever the sweep has energy,
// whatever its shape; a notch shows as deep as the arithmetic reaches
// (far below -60 dB).
//
// The theory columns are the applied digital filter H(e^{j 2 pi f / fs})
// (digital_frequency_response), which the measurement should meet.
struct MeasuredResponse {
    std::vector<double> f_hz;
    std::vector<double> measured_db;    // guarded dB, 20 log10(|H| + 1e-10)
    std::vector<double> measured_deg;   // principal value, -180 .. 180
    std::vector<double> theory_db;
    std::vector<double> theory_deg;
};

struct MeasurementSettings {
    double sweep_from_hz = 10.0;
    double sweep_duration_s = 2.0;
    // Grid: `points` frequencies evenly spaced in log10 f from grid_from_hz
    // to half the sample rate, both ends included.
    double grid_from_hz = 20.0;
    std::size_t points = 400;
};

// The silence after the sweep lasts until the output has died away, but at
// most 10 s: a resonance that rings for longer (the presets' at 0.16 Hz) is
// measured from the part that fits, which is exact away from the
// resonance's own frequency.
//
// Throws sorvane::Error when H has no digital filter at this design (as
// digital_frequency_response) or when the applied filter is not stable (its
// output would never die away: "H(s) is not stable, so its response cannot
// be measured.").
[[nodiscard]] MeasuredResponse measure_response(const AnalogFilter& filter, const DigitalDesign& design,
                                                const MeasurementSettings& settings = {});

}  // namespace sorvane
