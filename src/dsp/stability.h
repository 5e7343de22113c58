#pragma once

#include "dsp/analog_filter.h"

#include <span>
#include <string_view>

namespace sorvane {

// Where the poles of H(s) lie. Every part of the program that asks "is H
// stable?" (filtering, the analysis report, the figures) asks it here.
//  stable:            every pole has Re(p) < -stability_margin, or there are
//                     no poles at all (a constant H);
//  marginally_stable: no pole has Re(p) > +stability_margin, but at least one
//                     lies within the margin of the imaginary axis;
//  unstable:          some pole has Re(p) > +stability_margin.
enum class Stability { stable, marginally_stable, unstable };

inline constexpr double stability_margin = 1e-10;  // rad/s, absolute

[[nodiscard]] Stability stability(std::span<const Complex> pole_list);
[[nodiscard]] Stability stability(const AnalogFilter& filter);
[[nodiscard]] bool is_stable(const AnalogFilter& filter);

// Appended to the status line after a successful application of an unstable
// H(s), whose output grows without bound.
inline constexpr std::string_view unstable_status_suffix =
    " — H(s) is unstable: the output grows without bound";

}  // namespace sorvane
