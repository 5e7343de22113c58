#pragma once

#include "filter/analog_filter.h"
#include "plots/bode_data.h"

#include <cstddef>
#include <optional>

namespace sorvane {

// The figures the analysis report reads off the step and impulse responses,
// with the times and levels needed to draw them on the curves. Every time is
// a sample time of the response it was read from (no interpolation), so the
// marks sit on the drawn samples.
struct StepFigures {
    // Step response. steady_state is its last value.
    double steady_state = 0.0;
    // First samples with y >= 0.1 * ss and y >= 0.9 * ss (signed values);
    // absent, with everything that depends on them, when either is missing
    // (a NaN steady state, or a response that never gets there).
    std::optional<double> t10_s;
    std::optional<double> t90_s;
    double level10 = 0.0;   // 0.1 * ss
    double level90 = 0.0;   // 0.9 * ss
    // The largest value and its first time; overshoot in percent of ss when
    // peak > ss, else 0.
    double peak = 0.0;
    double peak_t_s = 0.0;
    double overshoot_pct = 0.0;
    // The band |y - ss| <= 0.02 * |ss| and the first sample inside it.
    double settling_band = 0.0;
    std::optional<double> settling_t_s;

    // Impulse response: the largest |y|, the level 0.05 * peak and the first
    // sample at or below it in magnitude (only for more than 10 samples).
    double impulse_peak = 0.0;
    double impulse_peak_t_s = 0.0;
    double decay_level = 0.0;
    std::optional<double> decay_t_s;

    [[nodiscard]] bool has_step_figures() const { return t10_s && t90_s; }
    [[nodiscard]] double rise_time_s() const { return *t90_s - *t10_s; }
};

// Reads the figures off the two responses (either may be empty).
[[nodiscard]] StepFigures step_figures(const TimeResponse& step, const TimeResponse& impulse);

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
