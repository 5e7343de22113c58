#pragma once

#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "dsp/spectrum.h"
#include "dsp/bode_data.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {

// The state after a filter application, as the three figures show it.
struct PlotFilesInput {
    SampleBuffer working;
    SampleBuffer filtered;
    AnalogFilter filter;
    int sample_rate = 0;
    bool has_noise = false;
    std::string noise_info;
    // The digital filter that was applied, drawn beside H(s) on the Bode
    // plot; absent: H(s) alone.
    std::optional<DigitalDesign> digital;
    // The spectrum's change note states this scaling of the output.
    std::optional<double> output_scale;
};

// Draws the spectrum, Bode and waveform figures with the application's own
// drawing code on the offscreen platform (no display needed) and writes
// frequency_spectrum.png, bode_plot.png and time_domain.png at 300 dpi into
// `folder`, creating it when missing. Throws on failure; returns the files.
// `spectra` may have been prepared for the signal length beforehand. The
// signals are used up: where `input` holds their only owners, the spectra
// are computed in their memory. `before_writing`, when given, runs once the
// Bode and waveform figures are drawn, before the folder is made, anything
// is written or the signals are used up: the caller's own step on the same
// signals finishes there, and an exception from it leaves nothing written.
std::vector<std::filesystem::path> write_plot_files(const std::filesystem::path& folder,
                                                    PlotFilesInput input,
                                                    SpectrumCalculator& spectra,
                                                    const std::function<void()>& before_writing = {});

}  // namespace sorvane
