#pragma once

#include "dsp/report.h"

#include <optional>
#include <string>

namespace sorvane {

// Every figure of the analysis report as JSON, for grading scripts: the
// numbers build_report prints, unrounded, each as {"value": x, "unit": u}
// (a list of values as {"values": [...], "unit": u}; complex roots as
// {"re": x, "im": y}; a number that is not finite as null), under names
// that stay the same from version to version; a new name may be added,
// none is renamed or removed without raising "version". Units are "Hz",
// "s", "rad/s", "dB", "dB/decade", "%" and "1" (a plain ratio). Verdicts
// are lower-case keys ("stable", "low_pass", "excellent").
//
//   version, input {numerator, denominator, sample_rate, design_frequency},
//   frequency_response {corner_frequencies, bandwidth (null with fewer than
//     two corners), rolloff, group_delay},
//   time_response {step (null without a steady state), impulse,
//     second_order (null unless two complex poles)},
//   performance {max_gain, min_gain, dynamic_range, selectivity,
//     signal (null without a filtered result), has_noise, flatness},
//   stability {poles, zeros, verdict},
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
// "band_pass", "band_stop", "custom", "zero".
[[nodiscard]] const char* stability_key(Stability stability);
[[nodiscard]] const char* filter_type_key(FilterType type);

}  // namespace sorvane
