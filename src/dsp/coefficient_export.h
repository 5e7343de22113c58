#pragma once

#include "dsp/analog_filter.h"
#include "dsp/sos.h"

#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// The digital filter written out for another tool: its second-order
// sections (gain folded into the first, as in SosFilter) and the analog
// num/den it was made from, with the sample rate and the design (pre-warp)
// frequency. Numbers are written in their shortest form that reads back as
// the same double (the C header's float table: the same float).
//  python: numpy arrays num, den and sos, and apply_filter(x) calling
//          scipy.signal.sosfilt;
//  matlab: num, den and sos, filtered with sosfilt (Signal Processing
//          Toolbox), or with the base filter() one section at a time;
//  c:      a self-contained C99 header: the sections in double and in float,
//          a state type per precision, and a per-sample processing function
//          in direct form II transposed, section by section.
enum class CoefficientFormat { python, matlab, c };

// "python", "matlab" or "c"; nothing for any other name.
[[nodiscard]] std::optional<CoefficientFormat> coefficient_format_from_name(std::string_view name);

// The file text in the chosen format. Requires at least one section with
// a[0] = 1 (std::invalid_argument otherwise: a broken SosFilter is a
// programming error). Throws sorvane::Error when a coefficient is not a
// finite number ("the digital filter has a coefficient that is not a finite
// number ..."), since no tool could use it.
[[nodiscard]] std::string export_coefficients(CoefficientFormat format, const AnalogFilter& analog,
                                              const SosFilter& sos, double sample_rate_hz,
                                              double design_freq_hz);

}  // namespace sorvane
