#pragma once

#include "dsp/analog_filter.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace sorvane {

// What kind of filter H is, from the asymptotes of |H(jw)| and its
// features, the one classification every part of the report uses:
//  low_pass:  flat at DC and falling at high frequencies, or flat at both
//             ends with the high-frequency gain more than 3 dB below the DC
//             gain (the stopband floor of an even-order Chebyshev II or
//             elliptic low-pass); a resonant low-pass is a low-pass with a peak;
//  high_pass: the mirror image;
//  band_pass: rising at DC and falling at high frequencies;
//  band_stop: flat at both ends at gains within 3 dB of each other, with a
//             dip more than 3 dB below the lower of them;
//  all_pass:  the same gain at every frequency (within 0.01 dB), with poles;
//  constant_gain: no poles and no zeros, H = k;
//  custom:    none of these (an integrator, a differentiator, a shelf
//             under 3 dB, a peaking curve);
//  zero:      H = 0.
enum class FilterType { all_pass, low_pass, high_pass, band_pass, band_stop, constant_gain, custom, zero };

// The magnitude grade, from the passband ripple (under 0.1, 1 and 3 dB);
// the phase grade, from the passband group-delay variation (under 5 and 25 %).
enum class Flatness { excellent, good, acceptable, poor };
enum class PhaseLinearity { excellent, good, poor };

// A point where the slope of |H(jw)| changes sign: a local peak or dip of
// the gain, found by bisection on the exact slope (not read off a grid).
struct GainExtreme {
    double f_hz = 0.0;
    double gain_db = 0.0;
    bool is_peak = false;
};

// The figures of |H(jw)| and of the group delay that the report states,
// each exact from the roots or refined on H itself. Gains are
// 20 log10 |H| without any floor (-inf at an exact zero).
struct ResponseFeatures {
    FilterType type = FilterType::custom;
    std::size_t order = 0;             // degree of the denominator
    std::size_t numerator_degree = 0;  // of the numerator without leading zeros
    // Asymptotic slopes: 20 dB/decade per uncancelled zero at s = 0 minus
    // each pole there (DC side); 20 (deg num - deg den) at high frequencies.
    int low_asymptote_db_per_decade = 0;
    int high_asymptote_db_per_decade = 0;
    std::optional<double> dc_gain_db;  // |H(0)|, when the DC side is flat
    std::optional<double> hf_gain_db;  // |H(j inf)|, when the high side is flat

    std::vector<GainExtreme> extremes;  // ascending frequency
    std::vector<double> axis_zeros_hz;  // zeros on the jw axis, f > 0: infinite attenuation there
    std::vector<double> axis_poles_hz;  // poles on the jw axis, f > 0: infinite gain there

    // The passband gain the -3 dB (half-power, 1/sqrt(2)) corners are measured from: the DC gain
    // (low-pass), the high-frequency gain (high-pass), the peak
    // (band-pass), the DC gain below and the high-frequency gain above
    // the stopband (band-stop). Absent for the other types.
    std::optional<double> reference_gain_db;
    std::vector<double> corners_hz;  // ascending: one for low- and high-pass, two for band-pass and band-stop
    // The highest gain above the passband gain (a resonance or ripple peak);
    // for a band-pass its top. Absent when no point exceeds the passband gain.
    std::optional<GainExtreme> peak;
    std::optional<double> center_hz;     // band-pass sqrt(fc1 fc2); band-stop the notch
    std::optional<double> bandwidth_hz;  // fc2 - fc1 (band-pass, band-stop), fc (low-pass)
    std::optional<double> quality_factor;  // center / bandwidth (band-pass, band-stop)
    // The deepest point of a band-stop: an exact jw-axis zero (gain -inf)
    // or the lowest dip.
    std::optional<GainExtreme> notch;
    // Largest minus smallest gain over the passband's stationary points
    // and its flat end(s) (the corners themselves are -3 dB by definition).
    std::optional<double> ripple_db;
    // The width at 40 dB below the passband gain over the width at 3 dB:
    // f40 / fc (low-pass), fc / f40 (high-pass), BW40 / BW3 (band-pass).
    std::optional<double> shape_factor;
    std::optional<double> stopband_floor_db;  // hf gain of a low-pass, DC gain of a high-pass, when flat

    // Group delay, -d(phase)/dw, exact from the roots.
    std::optional<double> dc_delay_s;  // at f = 0 (roots at s = 0 add none); absent for H = 0
    double max_delay_s = 0.0;           // the largest over 0 <= f < inf, refined
    double max_delay_f_hz = 0.0;        // inf: 0 s approached at high frequencies
    // (max - min) / max x 100 of the delay over the passband below fs/2:
    // 0 to fc (low-pass), fc1 to fc2 (band-pass), fc to fs/2 (high-pass),
    // both sides of the stopband (band-stop), 0 to fs/2 (all-pass). Absent
    // when the passband has no such part or its delay is not positive.
    std::optional<double> delay_variation_percent;
    std::optional<Flatness> flatness;          // from ripple_db
    std::optional<PhaseLinearity> linearity;   // from delay_variation_percent; a constant gain is excellent
};

// How finely the searches for features step over frequency before each
// crossing, peak and dip is refined on H itself. The default steps 100
// nodes a decade; a coarser grid (the fuzz target's) takes the same paths
// and can only miss a feature narrower than its step.
struct FrequencySearchGrid {
    int nodes_per_decade = 100;
};

// Throws sorvane::Error when the denominator is all zeros or the sample
// rate is not positive.
[[nodiscard]] ResponseFeatures response_features(const AnalogFilter& filter, int sample_rate,
                                                 FrequencySearchGrid grid = {});

// 20 log10 |H(j 2 pi f)| with no floor.
[[nodiscard]] double gain_db(const AnalogFilter& filter, double f_hz);

// Group delay at f from the roots: sum over zeros of Re z / |jw - z|^2
// minus the same over poles; roots on the jw axis add nothing (their phase
// is a step, not a slope).
[[nodiscard]] double delay_from_roots(const std::vector<Complex>& zero_list,
                                      const std::vector<Complex>& pole_list, double f_hz);

}  // namespace sorvane
