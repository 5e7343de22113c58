#pragma once

#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "dsp/stability.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvane {

// How finely the report samples H: the frequency grids of section 1 and the
// time grid of section 2. The defaults are the report's own. Coarser grids
// run the same analysis on fewer points and give a report of the same shape
// with rougher figures; the report's fuzz target uses them to try many more
// transfer functions per second.
struct ReportGrids {
    std::size_t magnitude_points = 2000;    // analysis_curve; at least 2
    std::size_t group_delay_points = 1000;  // group_delay_figures; at least 1
    TimeGrid time{};                        // step and impulse responses
};

// What the analysis report reads from the application state.
struct ReportInput {
    AnalogFilter filter;
    int sample_rate = 0;          // Hz; the analysis grids end at sample_rate / 2
    SampleBuffer original_audio;  // working signal, may be null
    SampleBuffer filtered_audio;  // last filter result, may be null
    bool has_noise = false;
    ReportGrids grids{};  // the report's own unless a caller asks for coarser
};

// The whole report on H as one text (every line ends with a line break).
// Each section catches its own failures and prints an error line in its
// place; a failure outside them gives the error report instead. Never throws.
[[nodiscard]] std::string build_report(const ReportInput& input);

// The error report that replaces the whole text when the frame itself fails.
[[nodiscard]] std::string error_report(const std::string& message);

// The polynomial as text, highest power first: {1, 0.1, 1} -> "s^2 + 0.100s + 1.000".
// Coefficients under 1e-10 in size are left out; "0" when none is left.
[[nodiscard]] std::string format_polynomial(const std::vector<double>& coeffs,
                                            const std::string& var = "s");

// "[1.0, 0.1, 1.0]": each coefficient as its shortest round-trip text.
[[nodiscard]] std::string format_coefficients(const std::vector<double>& coeffs);

// "[-0.05+0.99874922j -0.05-0.99874922j]": blank-separated, 8 significant
// digits per part; plain reals when every imaginary part is 0; "[]" if empty.
[[nodiscard]] std::string format_roots(const std::vector<Complex>& roots);

// The analysis grid: `points` frequencies (2000 in the report) from 0.01 Hz
// to sample_rate / 2 (evenly spaced in log10 f) and the guarded dB magnitude
// of H on it. Throws sorvane::Error when sample_rate is not positive.
struct MagnitudeCurve {
    std::vector<double> freqs_hz;
    std::vector<double> magnitude_db;
    std::vector<double> magnitude;  // |H|, without the 1e-10 guard
};
[[nodiscard]] MagnitudeCurve analysis_curve(const AnalogFilter& filter, int sample_rate,
                                            std::size_t points = ReportGrids{}.magnitude_points);

// Each block of the report is computed as numbers (the *_figures
// functions, which throw on failure) and then written as text (the
// calculate_/detect_/analyze_ functions, which catch their own failures
// and print the block's error line in their place).

// ---- Section 1: frequency response ----

// The -3 dB crossings (Hz, in grid order) of the curve, linearly
// interpolated in Hz.
[[nodiscard]] std::vector<double> find_crossings(std::span<const double> freqs_hz,
                                                 std::span<const double> magnitude_db);
[[nodiscard]] std::string format_corner_frequencies(const std::vector<double>& crossings_hz);
[[nodiscard]] std::string detect_corner_frequencies(std::span<const double> freqs_hz,
                                                    std::span<const double> magnitude_db);

// From the outermost two crossings; absent with fewer than two.
struct BandwidthFigures {
    double fc1_hz = 0.0;
    double fc2_hz = 0.0;
    double bandwidth_hz = 0.0;
    double fractional_percent = 0.0;
    double quality_factor = 0.0;
};
[[nodiscard]] std::optional<BandwidthFigures> bandwidth_figures(std::span<const double> freqs_hz,
                                                                std::span<const double> magnitude_db);
[[nodiscard]] std::string format_bandwidth(const std::optional<BandwidthFigures>& figures);
[[nodiscard]] std::string calculate_bandwidth(std::span<const double> freqs_hz,
                                              std::span<const double> magnitude_db);

// Slope of magnitude_db against log10 f in dB/decade: central differences
// inside, one-sided at the two ends.
[[nodiscard]] std::vector<double> slopes_db_per_decade(std::span<const double> freqs_hz,
                                                       std::span<const double> magnitude_db);

// The slope of 20 log10 |H(j 2 pi f)| against log10 f at f, in dB/decade,
// from the poles and zeros: 20 (sum over zeros - sum over poles) of
// Re(jw / (jw - r)). Exact, with no grid and no guard floor; at the ends of
// the analysis band it gives the asymptotic roll-off seen there. NaN at a
// root on the imaginary axis at f itself; 0 for H = 0.
[[nodiscard]] double log_magnitude_slope(const std::vector<Complex>& zero_list,
                                         const std::vector<Complex>& pole_list, double f_hz);

struct RolloffFigures {
    double max_slope_db_per_decade = 0.0;  // largest |slope| on the curve
    double min_slope_db_per_decade = 0.0;  // smallest signed slope on the curve
    // Steepest asymptotic roll-off at the two ends of the band, from the
    // poles and zeros; the order is round(that / 20), never above the
    // degree of the denominator, and present only when that roll-off
    // exceeds 10 dB/decade.
    double end_rolloff_db_per_decade = 0.0;
    std::optional<long long> estimated_order;
};
[[nodiscard]] RolloffFigures rolloff_figures(const AnalogFilter& filter,
                                             std::span<const double> freqs_hz,
                                             std::span<const double> magnitude_db);
[[nodiscard]] std::string format_rolloff(const RolloffFigures& figures);
[[nodiscard]] std::string calculate_rolloff_rates(const AnalogFilter& filter,
                                                  std::span<const double> freqs_hz,
                                                  std::span<const double> magnitude_db);

enum class PhaseLinearity { excellent, good, poor };
struct GroupDelayFigures {
    double average_s = 0.0;
    double variation_s = 0.0;
    double maximum_s = 0.0;
    PhaseLinearity linearity = PhaseLinearity::poor;
};
// On `points` frequencies from 0.1 Hz to sample_rate / 2, evenly spaced in log10 f.
[[nodiscard]] GroupDelayFigures group_delay_figures(const AnalogFilter& filter, int sample_rate,
                                                    std::size_t points = ReportGrids{}.group_delay_points);
[[nodiscard]] std::string format_group_delay(const GroupDelayFigures& figures);
[[nodiscard]] std::string calculate_group_delay(const AnalogFilter& filter, int sample_rate,
                                                std::size_t points = ReportGrids{}.group_delay_points);

// ---- Section 2: time response ----

// How the step and impulse responses end: the figures that need a steady
// state exist only for a stable H.
enum class Settling {
    settles,          // stable H: figures below
    grows,            // unstable H: grows without bound
    does_not_settle,  // marginally stable H: poles on the imaginary axis
};

// Times are the continuous-time instants, found between the samples of
// the responses and refined on the exact response (within 1e-9 of the span).
struct StepFigures {
    Settling settling = Settling::settles;
    double steady_state = 0.0;  // H(0)
    // Rise time, overshoot and settling time are relative to the steady
    // state; a steady state of 0 (within 1e-9 of the largest |y|) has none.
    bool zero_steady_state = false;
    double rise_time_s = 0.0;           // 10 % to 90 % of the steady state
    double t10_s = 0.0;                 // the instants the rise time spans
    double t90_s = 0.0;
    double overshoot_percent = 0.0;     // 0 when the peak does not exceed it
    double peak = 0.0;                  // the extreme value on the side of the steady state
    double peak_time_s = 0.0;           // and its instant
    std::optional<double> settling_time_s;  // last entry into the 2 % band
};
struct ImpulseFigures {
    Settling settling = Settling::settles;
    double peak = 0.0;                   // the largest |y|
    double peak_time_s = 0.0;            // and its instant
    std::optional<double> decay_time_s;  // last fall below 5 % of the peak
};
struct SecondOrderFigures {
    double natural_frequency_rad_s = 0.0;
    double damping_ratio = 0.0;
    std::optional<double> damped_frequency_rad_s;  // absent when unstable
};
struct TimeFigures {
    std::optional<StepFigures> step;  // absent when no steady state can be read
    ImpulseFigures impulse;
    std::optional<SecondOrderFigures> second_order;  // two complex poles only
};

[[nodiscard]] std::optional<StepFigures> step_figures(const AnalogFilter& filter, TimeGrid grid = {});
[[nodiscard]] ImpulseFigures impulse_figures(const AnalogFilter& filter, TimeGrid grid = {});
[[nodiscard]] std::optional<SecondOrderFigures> second_order_figures(const std::vector<Complex>& pole_list);
[[nodiscard]] std::string format_step(const StepFigures& figures);
[[nodiscard]] std::string format_impulse(const ImpulseFigures& figures);
[[nodiscard]] std::string format_second_order(const SecondOrderFigures& figures);
// Section 2 as text.
[[nodiscard]] std::string analyze_time_domain(const AnalogFilter& filter, TimeGrid grid = {});

// ---- Section 3: performance ----

enum class Flatness { excellent, good, acceptable, poor };
struct SignalFigures {
    double energy_ratio = 0.0;
    std::optional<double> correlation;  // absent when the lengths differ
    std::size_t original_samples = 0;
    std::size_t filtered_samples = 0;
};
struct PerformanceFigures {
    double max_gain_db = 0.0;
    double min_gain_db = 0.0;
    double range_db = 0.0;
    double selectivity_percent = 0.0;
    bool has_working_signal = false;
    std::optional<SignalFigures> comparison;  // with a filtered signal too
    bool has_noise = false;
    Flatness flatness = Flatness::poor;
};
// Signals of different lengths have no correlation; their text then ends
// with the block's error line after the energy line.
[[nodiscard]] PerformanceFigures performance_figures(const ReportInput& input);
[[nodiscard]] std::string format_performance(const PerformanceFigures& figures);
[[nodiscard]] std::string calculate_performance_metrics(const ReportInput& input);

// ---- Stability block ----

struct StabilityFigures {
    std::vector<Complex> poles;
    std::vector<Complex> zeros;
    Stability stability = Stability::stable;
};
[[nodiscard]] StabilityFigures stability_figures(const AnalogFilter& filter);
[[nodiscard]] std::string format_stability(const StabilityFigures& figures);
[[nodiscard]] std::string stability_block(const AnalogFilter& filter);

// ---- Section 4: identification ----

enum class FilterType { all_pass, low_pass, high_pass, band_pass, band_stop, custom, zero };

// The filter type from the asymptotic slopes at the two ends of the
// analysis band (log_magnitude_slope; flat when under 5 dB/decade in size)
// and, for a curve flat at both ends, its largest departure from the
// low-end level (all-pass within 1 dB, notch when it dips more than 3 dB
// below the lower end level). H = 0 is its own type.
// `points`: the size of the analysis curve read for a curve flat at both ends.
[[nodiscard]] FilterType identify_filter_type(const AnalogFilter& filter, int sample_rate,
                                              std::size_t points = ReportGrids{}.magnitude_points);
[[nodiscard]] std::string filter_type_name(FilterType type);

// Section 4: the identified type with its three lines and the fixed
// design guidance.
[[nodiscard]] std::string generate_educational_content(const AnalogFilter& filter, int sample_rate,
                                                       std::size_t points = ReportGrids{}.magnitude_points);

}  // namespace sorvane
