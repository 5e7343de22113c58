/*
 * Evaluates a filter's response on a logarithmic frequency grid and stores level and phase index
 * for index with the frequencies.
 */
#include "plots/bode_data.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace sorvane {

BodeData bode_data(const AnalogFilter& filter, int sample_rate)
{
    BodeData data;
    data.f_hz = log_frequency_grid(bode_f_lo_hz, static_cast<double>(sample_rate), bode_points);
    const std::vector<Complex> h = frequency_response_hz(filter, data.f_hz);

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    data.magnitude_db.resize(h.size());
    data.phase_deg.resize(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        // Tested up front because std::arg of an infinite value can still be finite and would plot
        // a phase there.
        const bool finite = std::isfinite(h[i].real()) && std::isfinite(h[i].imag());
        data.magnitude_db[i] = finite ? guarded_db(std::abs(h[i])) : nan;
        // A response of -j gives -pi/2, so -90 degrees.
        data.phase_deg[i] = finite ? std::arg(h[i]) * 180.0 / std::numbers::pi : nan;
    }
    return data;
}

}  // namespace sorvane
