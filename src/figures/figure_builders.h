#pragma once

#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "dsp/bode_data.h"
#include "dsp/measured_response.h"
#include "dsp/spectrum.h"

#include <QString>

#include <optional>
#include <string>

namespace sorvane {

class Figure;

// Plain inputs of the figures, so that the application and the command-line
// tool draw the same pictures.
struct AudioPlotInput {
    SampleBuffer working;   // required, may be empty
    SampleBuffer filtered;  // absent, or as long as `working`
    int sample_rate = 0;
    bool has_noise = false;
    std::string noise_info;
    // The filtered signal comes from an unstable H(s): the waveform's
    // information box says that its output grows without bound.
    bool unstable_filter = false;
};

// How the spectrum is shown.
//  log_frequency: logarithmic frequency axis (default view from 10 Hz, or
//    the first bin above 0 Hz when that is higher);
//  true_gain: the filtered spectrum before the peak scaling of the output,
//    that is moved by -20 log10(output_scale) dB, so a cut shows as a cut;
//  output_scale: the factor the filter application multiplied its output
//    by to reach a peak of 0.95 (filtered = unscaled output * output_scale),
//    stated in the change note; absent when unknown (true_gain then draws
//    the filtered signal as it is).
// Toggling either option redraws from the calculator's remembered spectra:
// no new transform.
//  window: the window both spectra are taken through, named on the figure
//    (changing it transforms both signals again).
struct SpectrumOptions {
    bool log_frequency = false;
    bool true_gain = false;
    std::optional<double> output_scale;
    SpectrumWindow window = default_spectrum_window;
};

// Each builder clears the figure and draws the complete picture with its
// default view, readout and CSV table, then redraws the canvas. A failure
// propagates and leaves the figure as far as it got, without a redraw.

// Spectra of both signals (the calculator keeps plans and recent spectra).
void draw_spectrum(Figure& figure, const AudioPlotInput& input, SpectrumCalculator& spectra,
                   const SpectrumOptions& options = {});

// The same picture from spectra computed beforehand (see spectrum.h) of the
// signals of an AudioPlotInput: signal_length samples at sample_rate;
// filtered_db is null without a filtered signal. The window named on the
// figure is options.window: the spectra must have been taken through it.
struct SpectrumPlotInput {
    SampleBuffer working_db;
    SampleBuffer filtered_db;
    std::size_t signal_length = 0;
    int sample_rate = 0;
    bool has_noise = false;
    std::string noise_info;
};
void draw_spectrum(Figure& figure, const SpectrumPlotInput& input, const SpectrumOptions& options = {});

// A figure whose data is still being computed: its title and, in the
// middle, what is being done ("Computing the spectra of 1:00:00 of audio…").
void draw_pending(Figure& figure, const QString& title, const QString& note);

// Magnitude and phase of H(s) on the Bode grid, 0.01 Hz to sample_rate / 2,
// and, with a digital design (the filter applied to a recording at
// design.sample_rate_hz, which then is the plot's rate), the applied
// H(e^{jwT}) dashed beside it, with markers at the design frequency, at fs/2
// and at the -3 dB corners of H(s). The two plot areas share their
// frequency axis.
// With a measured response (measure_response, the sweep through the applied
// filter), it is drawn as a third curve of dots in both plot areas, with
// its own legend entry "Measured (sweep)" and readout channels.
void draw_bode(Figure& figure, const AnalogFilter& filter, int sample_rate,
               const std::optional<DigitalDesign>& digital = std::nullopt,
               const MeasuredResponse* measured = nullptr);

// Both waveforms over the full duration.
void draw_waveform(Figure& figure, const AudioPlotInput& input);

// Step response (above) and impulse response (below) of H(s), with the
// analysis report's figures drawn on them (10 % and 90 % levels and the rise
// time, peak and overshoot, the 2 % settling band and time, the 5 % decay
// level and time) and, with a digital design, the applied filter's step
// response as dots. Throws sorvane::Error for an H without a step response
// (improper).
void draw_step_impulse(Figure& figure, const AnalogFilter& filter,
                       const std::optional<DigitalDesign>& digital = std::nullopt);

}  // namespace sorvane
