/*
 * Derives the levels and times that mark a filter's step and impulse responses, and separately
 * simulates the step response of its digital form. The marks come from the analog filter alone;
 * the simulation runs the sections that design_sos makes for the given sample rate and design
 * frequency. The two functions share no state.
 */
#include "dsp/step_data.h"

#include "dsp/report.h"
#include "base/error.h"
#include "base/text_format.h"
#include "dsp/sos.h"
#include "dsp/stability.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sorvane {

StepMarks step_marks(const AnalogFilter& filter)
{
    StepMarks m;
    const std::optional<StepFigures> step = step_figures(filter);
    // A filter without step figures counts as stable here, so its impulse marks are still filled
    // in below.
    m.stable = !step || step->settling == Settling::settles;
    if (!m.stable)
        return m;
    if (step) {
        m.steady_state = step->steady_state;
        m.zero_steady_state = step->zero_steady_state;
        // The levels keep the sign of the steady state and the band does not: -2 gives -0.2, -1.8
        // and 0.04.
        m.level10 = 0.1 * step->steady_state;
        m.level90 = 0.9 * step->steady_state;
        m.settling_band = 0.02 * std::abs(step->steady_state);
        if (!step->zero_steady_state) {
            m.t10_s = step->t10_s;
            m.t90_s = step->t90_s;
            m.peak = step->peak;
            m.peak_t_s = step->peak_time_s;
            m.overshoot_pct = step->overshoot_percent;
            m.settling_t_s = step->settling_time_s;
        }
    }
    const ImpulseFigures impulse = impulse_figures(filter);
    if (impulse.settling == Settling::settles && std::isfinite(impulse.peak)) {
        m.impulse_peak = impulse.peak;
        m.impulse_peak_t_s = impulse.peak_time_s;
        m.decay_level = 0.05 * impulse.peak;
        m.decay_t_s = impulse.decay_time_s;
    }
    return m;
}

TimeResponse digital_step_response(const AnalogFilter& filter, const DigitalDesign& design,
                                   double duration_s, std::size_t max_points,
                                   std::size_t max_samples)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    // The negated comparisons also reject a design frequency that is NaN.
    if (!(fs > 0.0) || !(design.design_freq_hz > 0.0) || !(design.design_freq_hz < fs / 2.0))
        throw Error("The design frequency must lie between 0 and " + fixed(fs / 2.0, 1)
                    + " Hz (half the sample rate), not " + fixed(design.design_freq_hz, 1)
                    + " Hz.");
    const SosFilter sos = design_sos(filter, fs, design.design_freq_hz);
    // The extra 1 counts the sample at t = 0: 0.5 s at 1000 Hz gives 501. Clamping before the cast
    // keeps a huge duration from overflowing the integer.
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
            y = s.b[0] * x + z[k][0];
            // This must come before the next line, since it needs z[k][1] from the previous
            // sample.
            z[k][0] = s.b[1] * x - s.a[1] * y + z[k][1];
            z[k][1] = s.b[2] * x - s.a[2] * y;
        }
        // Evenly spaced indices from the first sample to the last.
        const std::size_t wanted_index = points == 1 ? 0 : next * (samples - 1) / (points - 1);
        // With 11 samples and 3 points the indices are 0, 5 and 10. As points never exceeds
        // samples, they strictly increase and none is skipped.
        if (n == wanted_index) {
            out.t_s.push_back(static_cast<double>(n) / fs);
            // A value beyond float range becomes NaN instead of being dropped, so t_s and y stay
            // the same length.
            out.y.push_back(std::abs(y) <= float_max ? y : std::numeric_limits<double>::quiet_NaN());
            ++next;
        }
    }
    return out;
}

}  // namespace sorvane
