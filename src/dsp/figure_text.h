#pragma once

#include "base/sample_buffer.h"
#include "dsp/spectrum.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace sorvane {

// The texts drawn into the figures, built here so that tests can read them
// without a display.

// A level change in dB with its sign: "+3.4", "−3.4" (a minus sign,
// U+2212), "0.0" when it rounds to zero, "nan" when it is not finite.
[[nodiscard]] std::string signed_db(double value_db, int decimals = 1);

// Mean over all bins of (filtered - working) in dB: negative when the filter
// cut more than it raised. NaN for zero bins.
[[nodiscard]] double mean_spectral_change_db(std::span<const float> working_db,
                                             std::span<const float> filtered_db);
// The same for two spectra of the window (neither null), computed once per
// pair and kept while both live (BufferMemo): a worker computes it for the
// spectrum figure that will show the pair.
[[nodiscard]] double kept_mean_spectral_change_db(const SampleBuffer& working_db, const SampleBuffer& filtered_db);

// Spectrum: the change note (wheat box) when a filtered signal exists, the
// noise note (lightyellow box) when only noise is present, and the
// explanation (lightgreen box).
//  - change note: "Avg. spectral change: {signed} dB (true gain)" or "(as
//    played)", the mean of mean_spectral_change_db over the curves drawn;
//    then, when the output's peak scaling is known, "Playback and export:
//    output scaled by {+3.4} dB to a peak of 0.95"; then the noise line.
//  - explanation: what the red line means in either view.
[[nodiscard]] std::string spectrum_change_note(double change_db, bool true_gain,
                                               std::optional<double> output_scale_db,
                                               bool has_noise, const std::string& noise_info);
[[nodiscard]] std::string spectrum_noise_note(const std::string& noise_info);
// The line under the spectrum's title that names the window.
[[nodiscard]] std::string spectrum_window_note(SpectrumWindow window);
[[nodiscard]] std::string spectrum_explanation(bool true_gain);
// "output scaled by +3.4 dB to a peak of 0.95".
[[nodiscard]] std::string output_scaling_text(double output_scale_db);

// Bode: the legend names and the marker labels.
[[nodiscard]] std::string analog_response_name();                 // "H(s), analog"
[[nodiscard]] std::string digital_response_name(int sample_rate);  // "H(z), applied at 16000 Hz"
// The hint under the design-frequency entry.
[[nodiscard]] std::string design_frequency_hint();

// A frequency or time for labels and readouts: four significant digits,
// "7999 Hz", "0.1592 Hz", "1.25e+04 Hz" never (thousands keep all digits).
[[nodiscard]] std::string short_number(double value);

// Waveform: the two-line title, the information box (which ends with a line
// break when nothing was reduced) and the difference note.
[[nodiscard]] std::string waveform_title(double duration_s, bool has_noise,
                                         const std::string& noise_info);
[[nodiscard]] std::string waveform_info(double duration_s, int sample_rate,
                                        std::size_t total_samples, bool has_noise,
                                        const std::string& noise_info);
// The same box for a filtered signal from an H(s) that is unstable: the
// note unstable_filter_note() follows the noise line.
[[nodiscard]] std::string waveform_info(double duration_s, int sample_rate,
                                        std::size_t total_samples, bool has_noise,
                                        const std::string& noise_info, bool unstable_filter);
// "• H(s) is unstable: the filtered output grows without bound\n"
[[nodiscard]] std::string unstable_filter_note();
[[nodiscard]] std::string max_difference_note(double max_diff);

// Step & Impulse: the summary lines of the report's figures; for an unstable
// H one line saying why there are none.
struct StepMarks;
[[nodiscard]] std::string step_figures_note(const StepMarks& figures);

// Above this many samples the waveform curves are reduced for drawing.
inline constexpr std::size_t waveform_full_detail_limit = 100000;

}  // namespace sorvane
