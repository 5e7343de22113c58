#pragma once

#include <cstddef>
#include <string>

namespace sorvane {

// The texts drawn into the figures, built here so that tests can read them
// without a display.

// Spectrum: the change note (wheat box) when a filtered signal exists, the
// noise note (lightyellow box) when only noise is present, and the fixed
// explanation (lightgreen box).
[[nodiscard]] std::string spectrum_change_note(double avg_difference_db, bool has_noise,
                                               const std::string& noise_info);
[[nodiscard]] std::string spectrum_noise_note(const std::string& noise_info);
[[nodiscard]] std::string spectrum_explanation();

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

// Above this many samples the waveform curves are reduced for drawing.
inline constexpr std::size_t waveform_full_detail_limit = 100000;

}  // namespace sorvane
