#pragma once

#include "dsp/analog_filter.h"
#include "dsp/bode_data.h"

#include <cstddef>
#include <optional>

namespace sorvane {

// The analysis report's step and impulse figures (step_figures and
// impulse_figures of the analysis), with the levels and instants needed to
// draw them on the curves: the figure and the report always agree.
struct StepMarks {
    bool stable = true;               // false: no figure applies
    // Step response. The steady state is H(0); a zero steady state (a
    // band-pass, a high-pass) has no rise time, overshoot or settling.
    double steady_state = 0.0;
    bool zero_steady_state = false;
    // The instants of 10 % and 90 % of the steady state; absent, with
    // everything that depends on them, when the report has no step figures.
    std::optional<double> t10_s;
    std::optional<double> t90_s;
    double level10 = 0.0;   // 0.1 * ss
    double level90 = 0.0;   // 0.9 * ss
    // The extreme value on the side of the steady state and its instant;
    // overshoot in percent of ss beyond it, else 0.
    double peak = 0.0;
    double peak_t_s = 0.0;
    double overshoot_pct = 0.0;
    // The band |y - ss| <= 0.02 * |ss| and the last entry into it.
    double settling_band = 0.0;
    std::optional<double> settling_t_s;

    // Impulse response: the largest |y| and its instant, the level 0.05 *
    // peak and the last fall below it.
    double impulse_peak = 0.0;
    double impulse_peak_t_s = 0.0;
    double decay_level = 0.0;
    std::optional<double> decay_t_s;

    [[nodiscard]] bool has_step_figures() const { return t10_s && t90_s; }
    [[nodiscard]] double rise_time_s() const { return *t90_s - *t10_s; }
};

[[nodiscard]] StepMarks step_marks(const AnalogFilter& filter);

// Step response of the applied digital filter, y[n] for a unit step from
// n = 0, at t_n = n / fs up to `duration_s`, computed for at most
// `max_samples` samples (a slow H at audio rates would otherwise need
// millions) and thinned to at most `max_points` evenly spaced samples for
// drawing. Values beyond the float range (an unstable filter) become NaN.
// Throws sorvane::Error as digital_frequency_response does.
[[nodiscard]] TimeResponse digital_step_response(const AnalogFilter& filter,
                                                 const DigitalDesign& design, double duration_s,
                                                 std::size_t max_points = 150,
                                                 std::size_t max_samples = std::size_t{1} << 22);

}  // namespace sorvane
