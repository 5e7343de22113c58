/*
 * Derives the numbers for the step and impulse figures, and computes the step response of the
 * digital filter. step_figures scans finished responses and picks samples from them;
 * digital_step_response designs second-order sections and runs a unit step through them, storing
 * just the samples to be drawn. The two functions share no state.
 */
#include "plots/step_data.h"

#include "core/error.h"
#include "core/text_format.h"
#include "filter/sos.h"
#include "filter/stability.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sorvane {

StepFigures step_figures(const TimeResponse& step, const TimeResponse& impulse)
{
    StepFigures f;
    // If times and values differ in number, the surplus is ignored.
    const std::size_t n = std::min(step.t_s.size(), step.y.size());
    if (n > 0) {
        const std::vector<double>& y = step.y;
        // Everything below is measured against this last value. With ss = 2 the levels are 0.2 and
        // 1.8, the band is 0.04, and a peak of 2.5 is an overshoot of 25 %. A NaN here makes the
        // comparisons false, which leaves the times unset.
        const double ss = y[n - 1];
        f.steady_state = ss;
        f.level10 = 0.1 * ss;
        f.level90 = 0.9 * ss;
        for (std::size_t i = 0; i < n && !f.t10_s; ++i)
            if (y[i] >= f.level10)
                f.t10_s = step.t_s[i];
        for (std::size_t i = 0; i < n && !f.t90_s; ++i)
            if (y[i] >= f.level90)
                f.t90_s = step.t_s[i];
        std::size_t peak = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (y[i] > y[peak])
                peak = i;
        f.peak = y[peak];
        f.peak_t_s = step.t_s[peak];
        f.overshoot_pct = f.peak > ss ? (f.peak - ss) / ss * 100.0 : 0.0;
        f.settling_band = 0.02 * std::abs(ss);
        for (std::size_t i = 0; i < n && !f.settling_t_s; ++i)
            if (std::abs(y[i] - ss) <= f.settling_band)
                f.settling_t_s = step.t_s[i];
    }
    const std::size_t m = std::min(impulse.t_s.size(), impulse.y.size());
    if (m > 0) {
        std::size_t peak = 0;
        for (std::size_t i = 1; i < m; ++i)
            if (std::abs(impulse.y[i]) > std::abs(impulse.y[peak]))
                peak = i;
        f.impulse_peak = std::abs(impulse.y[peak]);
        f.impulse_peak_t_s = impulse.t_s[peak];
        f.decay_level = 0.05 * f.impulse_peak;
        if (m > 10)
            for (std::size_t i = 0; i < m && !f.decay_t_s; ++i)
                if (std::abs(impulse.y[i]) <= f.decay_level)
                    f.decay_t_s = impulse.t_s[i];
    }
    return f;
}

TimeResponse digital_step_response(const AnalogFilter& filter, const DigitalDesign& design,
                                   double duration_s, std::size_t max_points,
                                   std::size_t max_samples)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    // Written as negated comparisons so that a NaN frequency is refused as well.
    if (!(fs > 0.0) || !(design.design_freq_hz > 0.0) || !(design.design_freq_hz < fs / 2.0))
        throw Error("The design frequency must lie between 0 and " + fixed(fs / 2.0, 1)
                    + " Hz (half the sample rate), not " + fixed(design.design_freq_hz, 1)
                    + " Hz.");
    const SosFilter sos = design_sos(filter, fs, design.design_freq_hz);
    // Both ends count: 0.5 s at 8000 Hz gives 4000 + 1 = 4001 samples. The clamp comes before the
    // cast because converting a double that size_t cannot hold is undefined.
    const double wanted = std::floor(std::max(0.0, duration_s) * fs) + 1.0;
    const auto samples = static_cast<std::size_t>(
        std::clamp(wanted, 1.0, static_cast<double>(std::max<std::size_t>(max_samples, 1))));
    // The step input in transposed direct form II, keeping only the
    // samples that become dots: no buffer of the whole response.
    const std::size_t points = std::max<std::size_t>(1, std::min(max_points, samples));
    TimeResponse out;
    out.t_s.reserve(points);
    out.y.reserve(points);
    // Two state values per section, transposed direct form II.
    std::vector<std::array<double, 2>> z(sos.sections.size(), {0.0, 0.0});
    constexpr double float_max = std::numeric_limits<float>::max();
    std::size_t next = 0;
    for (std::size_t n = 0; n < samples && next < points; ++n) {
        double y = 1.0;
        for (std::size_t k = 0; k < sos.sections.size(); ++k) {
            const SosSection& s = sos.sections[k];
            const double x = y;
            // The order matters: y uses the old z[k][0], and z[k][0] uses the old z[k][1], which
            // is replaced last. Each section's output is the next one's input.
            y = s.b[0] * x + z[k][0];
            z[k][0] = s.b[1] * x - s.a[1] * y + z[k][1];
            z[k][1] = s.b[2] * x - s.a[2] * y;
        }
        // Evenly spaced indices from the first sample to the last.
        const std::size_t wanted_index = points == 1 ? 0 : next * (samples - 1) / (points - 1);
        if (n == wanted_index) {
            out.t_s.push_back(static_cast<double>(n) / fs);
            out.y.push_back(std::abs(y) <= float_max ? y : std::numeric_limits<double>::quiet_NaN());
            ++next;
        }
    }
    return out;
}

}  // namespace sorvane
