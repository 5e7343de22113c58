#pragma once

#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "dsp/spectrum.h"
#include "dsp/bode_data.h"
#include "dsp/spectrogram.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {

// The state after a filter application, as the figures show it.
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
    // The recording without noise, drawn as the spectrogram's first pane
    // when noise was added; null otherwise.
    SampleBuffer clean;
    // The window the spectrum is taken through, named on its figure.
    SpectrumWindow spectrum_window = default_spectrum_window;
};

// Columns of a spectrogram drawn for a file of its own: the width of the
// figure's plot area at 300 dpi. Among the figures of --plots, one per
// pixel of the window's figure, which keeps the whole run's memory and time
// close to what the other three figures take.
inline constexpr std::size_t spectrogram_file_columns = 2400;
inline constexpr std::size_t spectrogram_plots_columns = 1000;

// Draws the spectrum, Bode, waveform and spectrogram figures with the application's own
// drawing code on the offscreen platform (no display needed) and writes
// frequency_spectrum.png, bode_plot.png, time_domain.png and
// spectrogram.png (the clean recording when noise was added, the working
// signal and the filtered result, Hann, 2048 samples, 75 % overlap) at 300 dpi into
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

// The spectrograms of signals of one length as a PNG image at 300 dpi, one
// pane each, top to bottom, named as given. Throws on failure; an earlier
// file stays.
struct SpectrogramFileInput {
    std::vector<std::pair<std::string, SampleBuffer>> panes;
    int sample_rate = 0;
};
void write_spectrogram_file(const std::filesystem::path& file, const SpectrogramFileInput& input,
                            const SpectrogramSettings& settings, FrequencyScale scale);

}  // namespace sorvane
