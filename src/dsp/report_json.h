#pragma once

#include "dsp/report.h"

#include <optional>
#include <string>

namespace sorvane {

// Every figure of the analysis report as JSON, for grading scripts: the
// numbers build_report prints, unrounded, each as {"value": x, "unit": u,
// "definition": d} where d names how the figure is defined (a list of
// values as {"values": [...], ...}; complex roots as {"re": x, "im": y}; a
// number that is not finite as null, with "infinite": "-inf" or "+inf"
// where it is infinite), under names that stay the same from version to
// version; a new name may be added, none is renamed or removed without
// raising "version" (2: the figures of H exact from its roots). Units are
// "Hz", "s", "rad/s", "dB", "dB/decade", "%" and "1" (a plain ratio).
// Verdicts are lower-case keys ("stable", "low_pass", "excellent"); a
// figure that does not exist for this H is null.
//
//   version, input {numerator, denominator, sample_rate, design_frequency},
//   frequency_response {type, type_name, describes_output, order,
//     low_asymptote, high_asymptote, dc_gain, high_frequency_gain,
//     reference_gain, corner_frequencies, peak, center_frequency,
//     bandwidth, quality_factor, notch, axis_zeros, stopband_floor,
//     shape_factor, passband_ripple, flatness, group_delay_at_dc,
//     maximum_group_delay, maximum_group_delay_frequency,
//     passband_delay_variation, phase_linearity},
//   time_response {step (null without a steady state), impulse,
//     second_order (null unless a denominator of degree 2 with c / a > 0)},
//   performance {max_gain, max_gain_frequency, min_gain,
//     min_gain_frequency, shape_factor, passband_ripple,
//     signal (null without a filtered result), has_noise, flatness},
//   stability {poles, zeros, verdict, step_response},
//   identification {type, name}
//
// A block whose figures cannot be computed is {"error": message}, where the
// text report prints its error line. `design_freq_hz` is the pre-warp
// frequency of the digital filter, recorded with the input (null when
// absent). Never throws for an H that parses; the text ends with a line
// break.
[[nodiscard]] std::string report_json(const ReportInput& input, std::optional<double> design_freq_hz);

// The keys of the verdicts as report_json writes them: "stable",
// "marginally_stable", "unstable"; "all_pass", "low_pass", "high_pass",
// "band_pass", "band_stop", "constant_gain", "custom", "zero".
[[nodiscard]] const char* stability_key(Stability stability);
[[nodiscard]] const char* filter_type_key(FilterType type);

}  // namespace sorvane
