#include "dsp/bode_data.h"

#include "base/error.h"
#include "base/text_format.h"
#include "dsp/digital_filter.h"
#include "dsp/sos.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sorvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

void to_db_and_degrees(const std::vector<Complex>& h, std::vector<double>& db,
                       std::vector<double>& deg)
{
    db.resize(h.size());
    deg.resize(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        const bool finite = std::isfinite(h[i].real()) && std::isfinite(h[i].imag());
        db[i] = finite ? guarded_db(std::abs(h[i])) : nan;
        deg[i] = finite ? std::arg(h[i]) * 180.0 / std::numbers::pi : nan;
    }
}

}  // namespace

std::vector<Complex> digital_frequency_response(const AnalogFilter& filter,
                                                const DigitalDesign& design,
                                                std::span<const double> f_hz)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    if (!(fs > 0.0) || !(design.design_freq_hz > 0.0) || !(design.design_freq_hz < fs / 2.0))
        throw Error("The design frequency must lie between 0 and " + fixed(fs / 2.0, 1)
                    + " Hz (half the sample rate), not " + fixed(design.design_freq_hz, 1)
                    + " Hz.");
    // The very cascade that filters the recording.
    return sos_frequency_response(design_sos(filter, fs, design.design_freq_hz), f_hz, fs);
}

BodeData bode_data(const AnalogFilter& filter, int sample_rate,
                   const std::optional<DigitalDesign>& digital, std::size_t points)
{
    BodeData data;
    data.f_hz = log_frequency_grid(bode_f_lo_hz, static_cast<double>(sample_rate), points);
    to_db_and_degrees(frequency_response_hz(filter, data.f_hz), data.magnitude_db, data.phase_deg);
    if (digital)
        to_db_and_degrees(digital_frequency_response(filter, *digital, data.f_hz),
                          data.digital_magnitude_db, data.digital_phase_deg);
    return data;
}

std::vector<double> digital_detail_grid(const AnalogFilter& filter, const DigitalDesign& design,
                                        std::span<const double> grid)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    if (!(fs > 0.0) || !(design.design_freq_hz > 0.0) || !(design.design_freq_hz < fs / 2.0))
        throw Error("The design frequency must lie between 0 and " + fixed(fs / 2.0, 1)
                    + " Hz (half the sample rate), not " + fixed(design.design_freq_hz, 1)
                    + " Hz.");
    const double k = bilinear_constant(fs, design.design_freq_hz);
    const double nyquist = fs / 2.0;
    std::vector<double> f(grid.begin(), grid.end());
    constexpr std::size_t linear_points = 1024;
    for (std::size_t i = 1; i <= linear_points; ++i)
        f.push_back(nyquist * static_cast<double>(i) / static_cast<double>(linear_points));
    std::vector<Complex> roots = zeros(filter);
    for (const Complex& p : poles(filter))
        roots.push_back(p);
    for (const Complex& r : roots) {
        const double image = fs / std::numbers::pi * std::atan(std::abs(r.imag()) / k);
        for (const double factor : {0.999, 1.0, 1.001})
            f.push_back(image * factor);
    }
    std::erase_if(f, [nyquist](double v) { return !(v > 0.0) || v > nyquist; });
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    return f;
}

std::vector<double> level_crossings_hz(std::span<const double> f_hz,
                                       std::span<const double> magnitude_db, double below_max_db)
{
    std::vector<double> crossings;
    const std::size_t n = std::min(f_hz.size(), magnitude_db.size());
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(magnitude_db[i]))
            top = std::max(top, magnitude_db[i]);
    if (!std::isfinite(top))
        return crossings;
    const double level = top - below_max_db;
    for (std::size_t i = 1; i < n; ++i) {
        const double a = magnitude_db[i - 1];
        const double b = magnitude_db[i];
        if ((a > level && b <= level) || (a <= level && b > level))
            crossings.push_back(f_hz[i - 1] + (f_hz[i] - f_hz[i - 1]) * (level - a) / (b - a));
    }
    return crossings;
}

std::vector<double> corner_frequencies_hz(const AnalogFilter& filter, int sample_rate)
{
    const BodeData grid = bode_data(filter, sample_rate, std::nullopt, 2000);
    return level_crossings_hz(grid.f_hz, grid.magnitude_db);
}

}  // namespace sorvane
