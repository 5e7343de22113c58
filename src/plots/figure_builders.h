#pragma once

#include "core/sample_buffer.h"
#include "filter/analog_filter.h"

#include <string>

namespace sorvane {

class Figure;
class SpectrumCalculator;

// Plain inputs of the three figures, so that the application and the
// command-line tool draw the same pictures.
struct AudioPlotInput {
    SampleBuffer working;   // required, may be empty
    SampleBuffer filtered;  // absent, or as long as `working`
    int sample_rate = 0;
    bool has_noise = false;
    std::string noise_info;
};

// Each builder clears the figure and draws the complete picture, then
// redraws the canvas. A failure propagates and leaves the figure as far as
// it got, without a redraw.

// Spectra of both signals (the calculator keeps plans and recent spectra).
void draw_spectrum(Figure& figure, const AudioPlotInput& input, SpectrumCalculator& spectra);

// Magnitude and phase of H on the Bode grid, 0.01 Hz to sample_rate / 2.
void draw_bode(Figure& figure, const AnalogFilter& filter, int sample_rate);

// Both waveforms over the full duration.
void draw_waveform(Figure& figure, const AudioPlotInput& input);

}  // namespace sorvane
