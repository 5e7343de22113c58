/*
 * Classifies a filter by the real parts of its poles; the filter versions both end in the one loop
 * over a pole list.
 */
#include "dsp/stability.h"

namespace sorvane {

Stability stability(std::span<const Complex> pole_list)
{
    bool all_left = true;
    for (const Complex& p : pole_list) {
        if (!(p.real() <= stability_margin))
            return Stability::unstable;  // also a pole that is not a number
        // A pole at exactly -1e-10 clears the flag without returning, so it counts as marginal.
        all_left = all_left && p.real() < -stability_margin;
    }
    return all_left ? Stability::stable : Stability::marginally_stable;
}

Stability stability(const AnalogFilter& filter)
{
    const std::vector<Complex> pole_list = poles(filter);
    return stability(pole_list);
}

bool is_stable(const AnalogFilter& filter)
{
    return stability(filter) == Stability::stable;
}

}  // namespace sorvane
