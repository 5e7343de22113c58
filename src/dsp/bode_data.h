#pragma once

#include "dsp/analog_filter.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace sorvane {

// The digital filter actually applied to a recording: H(s) through the
// bilinear transform pre-warped at design_freq_hz, run at sample_rate_hz.
struct DigitalDesign {
    int sample_rate_hz = 0;
    double design_freq_hz = 1.0;
};

// H(e^{j 2 pi f / fs}) of the applied digital filter at each frequency in Hz
// (0 .. fs/2): the bilinear transform of `filter` pre-warped at
// design.design_freq_hz, evaluated on the unit circle. Every digital response
// of the figures comes from here. A pole of the digital filter on the unit
// circle gives a non-finite value. Throws sorvane::Error when the transform
// fails (an improper H, a pole at the substitution constant) or the design
// frequency is not strictly between 0 and fs/2.
[[nodiscard]] std::vector<Complex> digital_frequency_response(const AnalogFilter& filter,
                                                              const DigitalDesign& design,
                                                              std::span<const double> f_hz);

// The Bode plot's numbers on `points` frequencies spaced evenly in log10 f
// from 0.01 Hz to sample_rate / 2, both ends included (the Bode grid has
// 1000). Magnitudes in guarded dB (a zero of H on the grid gives -200 dB),
// phases as principal values in degrees (-180 .. 180, no unwrapping). Where
// a response is not finite (a pole on the grid) both are NaN, drawn as a gap.
// The digital columns are empty unless a design was given; they end at
// fs/2 like the grid.
struct BodeData {
    std::vector<double> f_hz;
    std::vector<double> magnitude_db;
    std::vector<double> phase_deg;
    std::vector<double> digital_magnitude_db;
    std::vector<double> digital_phase_deg;
};

inline constexpr std::size_t bode_points = 1000;
inline constexpr double bode_f_lo_hz = 0.01;

// points >= 2.
[[nodiscard]] BodeData bode_data(const AnalogFilter& filter, int sample_rate,
                                 const std::optional<DigitalDesign>& digital = std::nullopt,
                                 std::size_t points = bode_points);

// A finer frequency grid for drawing the digital response: `grid` merged
// with 1024 evenly spaced frequencies from 0 to fs/2 and with the digital
// images f = (fs / pi) atan(|Im r| / K) of every zero and pole r of H (K the
// bilinear constant) and their neighbours 0.1 % either side, sorted and
// limited to (0, fs/2]. The bilinear transform squeezes the whole analog
// axis into 0 .. fs/2, so a notch designed far below the design frequency
// can land within a few Hz below fs/2, narrower than the log grid's step
// there; the images put its exact depth on the curve. Throws sorvane::Error
// as digital_frequency_response does.
[[nodiscard]] std::vector<double> digital_detail_grid(const AnalogFilter& filter,
                                                      const DigitalDesign& design,
                                                      std::span<const double> grid);

// The frequencies in Hz, within [0.01 Hz, sample_rate / 2], where the Bode
// curves have a feature that the log grid would step over:
//  - of H(s): |r| / (2 pi) and |Im r| / (2 pi) of every zero and pole r != 0
//    (a zero on the jw axis is there exactly, infinitely deep), and the
//    peak or dip wn sqrt(1 - 2 zeta^2) of each pair with zeta < 1/sqrt(2);
//  - with a design, of the applied filter: where its magnitude has a local
//    minimum or maximum (its notches and peaks, wherever the transform put
//    them), found on the detail grid and refined to 1e-9 relative.
// Sorted, without repeats. Throws sorvane::Error as digital_frequency_response
// does.
[[nodiscard]] std::vector<double> bode_feature_frequencies_hz(const AnalogFilter& filter, int sample_rate,
                                                              const std::optional<DigitalDesign>& digital);

// bode_data on the 1000-point grid with bode_feature_frequencies_hz merged
// in: what the Bode figure draws and its CSV table holds, so that a notch
// shows its depth. Rows stay in ascending frequency.
[[nodiscard]] BodeData bode_data_with_features(const AnalogFilter& filter, int sample_rate,
                                               const std::optional<DigitalDesign>& digital = std::nullopt);

// The "Fit to H" view of the Bode plot: from a decade below the lowest
// frequency of a feature (as for bode_feature_frequencies_hz; the design
// frequency is not one) up to sample_rate / 2, never below 0.01 Hz and
// never less than a decade wide. For an H without roots, the whole 0.01 Hz
// .. sample_rate / 2.
struct FrequencyRange {
    double lo_hz = 0.0;
    double hi_hz = 0.0;
};
[[nodiscard]] FrequencyRange fit_to_h_range(const AnalogFilter& filter, int sample_rate,
                                            const std::optional<DigitalDesign>& digital = std::nullopt);

// Frequencies in Hz where the analog magnitude crosses the level 3 dB below
// its maximum, by the analysis report's rule: on the 2000-point analysis grid
// from 0.01 Hz to sample_rate / 2, a crossing between neighbours whose
// magnitudes lie on either side of the level (one above, the other at or
// below), placed by linear interpolation in Hz; in ascending order.
[[nodiscard]] std::vector<double> corner_frequencies_hz(const AnalogFilter& filter,
                                                        int sample_rate);
// The same rule on a given curve.
[[nodiscard]] std::vector<double> level_crossings_hz(std::span<const double> f_hz,
                                                     std::span<const double> magnitude_db,
                                                     double below_max_db = 3.0);

}  // namespace sorvane
