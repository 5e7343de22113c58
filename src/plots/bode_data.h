#pragma once

#include "filter/analog_filter.h"

#include <vector>

namespace sorvane {

// H(j 2 pi f) on the Bode grid: 1000 frequencies spaced evenly in log10 f
// from 0.01 Hz to sample_rate / 2, both ends included. Magnitude in guarded
// dB (a zero of H on the grid gives -200 dB), phase as the principal value in
// degrees (-180 .. 180, no unwrapping). Where H is not finite (a pole on the
// grid) both are NaN, which the figure draws as a gap.
struct BodeData {
    std::vector<double> f_hz;
    std::vector<double> magnitude_db;
    std::vector<double> phase_deg;
};

inline constexpr std::size_t bode_points = 1000;
inline constexpr double bode_f_lo_hz = 0.01;

[[nodiscard]] BodeData bode_data(const AnalogFilter& filter, int sample_rate);

}  // namespace sorvane
