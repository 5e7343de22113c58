#pragma once

#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "dsp/response_features.h"
#include "dsp/stability.h"

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvane {

// How finely the report samples the time responses of H (the frequency
// figures are exact from the roots and need no grid). The defaults are the
// report's own. A coarser grid runs the same analysis on fewer samples and
// gives a report of the same shape with rougher time figures; the report's
// fuzz target uses it to try many more transfer functions per second.
struct ReportGrids {
    TimeGrid time{};  // step and impulse responses
    FrequencySearchGrid frequency{};  // the searches for corners, peaks and dips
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

// A frequency in Hz for the report's sentences: two decimals from 10 Hz up,
// more below so that four significant digits remain (0.1592, 1.592); DC is
// "0". Times are written by time_text (base/text_format.h).
[[nodiscard]] std::string hz_text(double f_hz);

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
                                            std::size_t points = 2000);

// Each block of the report is computed as numbers (the *_figures
// functions, which throw on failure) and then written as text (the
// calculate_/detect_/analyze_ functions, which catch their own failures
// and print the block's error line in their place).

// How the step and impulse responses end: the figures that need a steady
// state exist only for a stable H.
enum class Settling {
    settles,     // every pole in the left half-plane: figures below
    oscillates,  // simple poles on the imaginary axis off s = 0: a sustained oscillation
    ramps,       // one uncancelled pole at s = 0 (and no growth): the step grows like c t
    grows,       // a pole with Re > 0, or a repeated pole on the axis: grows without bound
};

// ---- Section 1: frequency response ----

// The level crossings (Hz, in grid order) of a sampled curve at 3 dB below
// its largest value, linearly interpolated in Hz: the grid's view, for
// tables of many filters (the report itself reads ResponseFeatures).
[[nodiscard]] std::vector<double> find_crossings(std::span<const double> freqs_hz,
                                                 std::span<const double> magnitude_db);

// From the outermost two grid crossings; absent with fewer than two.
struct BandwidthFigures {
    double fc1_hz = 0.0;
    double fc2_hz = 0.0;
    double bandwidth_hz = 0.0;
    double fractional_percent = 0.0;
    double quality_factor = 0.0;
};
[[nodiscard]] std::optional<BandwidthFigures> bandwidth_figures(std::span<const double> freqs_hz,
                                                                std::span<const double> magnitude_db);

// Slope of magnitude_db against log10 f in dB/decade: central differences
// inside, one-sided at the two ends.
[[nodiscard]] std::vector<double> slopes_db_per_decade(std::span<const double> freqs_hz,
                                                       std::span<const double> magnitude_db);

// The slope of 20 log10 |H(j 2 pi f)| against log10 f at f, in dB/decade,
// from the poles and zeros: 20 (sum over zeros - sum over poles) of
// Re(jw / (jw - r)). Exact, with no grid and no guard floor. NaN at a
// root on the imaginary axis at f itself; 0 for H = 0.
[[nodiscard]] double log_magnitude_slope(const std::vector<Complex>& zero_list,
                                         const std::vector<Complex>& pole_list, double f_hz);

struct RolloffFigures {
    double max_slope_db_per_decade = 0.0;  // steepest local |slope| on the curve
    double min_slope_db_per_decade = 0.0;  // smallest signed slope on the curve
    // The steeper of the two asymptotic slopes of |H|, 20 dB/decade per
    // excess pole or zero (ResponseFeatures); the order is the degree of the
    // denominator.
    double end_rolloff_db_per_decade = 0.0;
    std::optional<long long> estimated_order;
};
[[nodiscard]] RolloffFigures rolloff_figures(const AnalogFilter& filter,
                                             std::span<const double> freqs_hz,
                                             std::span<const double> magnitude_db);

// The blocks of section 1 from the features of H. `nyquist_hz` bounds the
// passband the group-delay variation is read over.
[[nodiscard]] std::string format_classification(const ResponseFeatures& features, Settling settling);
[[nodiscard]] std::string format_corner_frequencies(const ResponseFeatures& features);
[[nodiscard]] std::string format_bandwidth(const ResponseFeatures& features);
[[nodiscard]] std::string format_rolloff(const ResponseFeatures& features);
[[nodiscard]] std::string format_group_delay(const ResponseFeatures& features);
// H's response features for the sections of one report, found on the first
// call and kept: three sections read them, and finding them is most of the
// report's time. A failure is thrown again to every caller, so that each
// section still prints its own error line.
class SharedFeatures {
public:
    SharedFeatures(const AnalogFilter& filter, int sample_rate, FrequencySearchGrid grid = {})
        : filter_(filter), sample_rate_(sample_rate), grid_(grid) {}
    [[nodiscard]] const ResponseFeatures& get() const;

private:
    const AnalogFilter& filter_;
    int sample_rate_;
    FrequencySearchGrid grid_;
    mutable std::optional<ResponseFeatures> features_;
    mutable std::exception_ptr failure_;
};

// Section 1 as text; the error line of the section when H cannot be analysed.
[[nodiscard]] std::string frequency_section(const AnalogFilter& filter, int sample_rate);
[[nodiscard]] std::string frequency_section(const AnalogFilter& filter, const SharedFeatures& features);

// ---- Section 2: time response ----


// Times are the continuous-time instants, found between the samples of
// the responses and refined on the exact response (within 1e-9 of the span).
struct StepFigures {
    Settling settling = Settling::settles;
    double steady_state = 0.0;  // H(0)
    // y(0+): the direct term D = num[0] / den[0] of a biproper H (the step
    // jumps there at t = 0), else 0.
    double initial_value = 0.0;
    // Rise time, overshoot and settling time are relative to the steady
    // state; a steady state of 0 (within 1e-9 of the largest |y|) has none.
    bool zero_steady_state = false;
    double rise_time_s = 0.0;           // 10 % to 90 % of the steady state
    double t10_s = 0.0;                 // the instants the rise time spans
    double t90_s = 0.0;
    double overshoot_percent = 0.0;     // 0 when the peak does not exceed it
    // As stepinfo defines it (from rest, y = 0 before the step): how far the
    // response goes the wrong way, in percent of the steady state, 0 if never.
    double undershoot_percent = 0.0;
    double peak = 0.0;                  // the extreme value on the side of the steady state
    double peak_time_s = 0.0;           // and its instant
    std::optional<double> settling_time_s;  // last entry into the 2 % band
};
struct ImpulseFigures {
    Settling settling = Settling::settles;
    double direct_term = 0.0;            // D of D*delta(t), 0 for a strictly proper H
    double peak = 0.0;                   // the largest |y|
    double peak_time_s = 0.0;            // and its instant
    std::optional<double> decay_time_s;  // last fall below 5 % of the peak
};
// The damping classes of a second-order denominator a s^2 + b s + c.
enum class Damping { undamped, underdamped, critically_damped, overdamped, unstable };
struct SecondOrderFigures {
    double natural_frequency_rad_s = 0.0;  // sqrt(c / a)
    double damping_ratio = 0.0;            // b / (2 sqrt(a c)); +0.0 for b = 0
    Damping damping = Damping::underdamped;
    std::optional<double> damped_frequency_rad_s;  // wn sqrt(1 - zeta^2), for 0 <= zeta < 1
};
struct TimeFigures {
    std::optional<StepFigures> step;  // absent when no steady state can be read
    ImpulseFigures impulse;
    std::optional<SecondOrderFigures> second_order;  // a denominator of degree 2 with c / a > 0
};

[[nodiscard]] std::optional<StepFigures> step_figures(const AnalogFilter& filter, TimeGrid grid = {});
[[nodiscard]] ImpulseFigures impulse_figures(const AnalogFilter& filter, TimeGrid grid = {});
// For a denominator of degree exactly 2 whose constant and leading
// coefficients have the same sign (a positive wn^2); absent otherwise.
[[nodiscard]] std::optional<SecondOrderFigures> second_order_figures(const AnalogFilter& filter);
[[nodiscard]] Settling settling_of(const AnalogFilter& filter);
[[nodiscard]] std::string format_step(const StepFigures& figures);
[[nodiscard]] std::string format_impulse(const ImpulseFigures& figures);
[[nodiscard]] std::string format_second_order(const SecondOrderFigures& figures);
// Section 2 as text.
[[nodiscard]] std::string analyze_time_domain(const AnalogFilter& filter, TimeGrid grid = {});

// ---- Section 3: performance ----

struct SignalFigures {
    double energy_ratio = 0.0;
    std::optional<double> correlation;  // absent when the lengths differ
    std::size_t original_samples = 0;
    std::size_t filtered_samples = 0;
};
// The largest and smallest gain of H over 0 <= f <= fs/2, exact: the
// candidates are 0 Hz, fs/2 and every peak, dip and jw-axis root between.
struct BandGain {
    double gain_db = 0.0;  // +-inf at a jw-axis pole or zero, or at 0 Hz with a root at s = 0
    double f_hz = 0.0;
};
struct PerformanceFigures {
    BandGain max_gain;
    BandGain min_gain;
    double nyquist_hz = 0.0;
    std::optional<double> shape_factor;  // ResponseFeatures
    std::optional<double> ripple_db;
    std::optional<Flatness> flatness;     // absent for a type without a passband
    FilterType type = FilterType::custom;
    bool has_working_signal = false;
    std::optional<SignalFigures> comparison;  // with a filtered signal too
    bool has_noise = false;
};
// Signals of different lengths have no correlation; their text then ends
// with the block's error line after the energy line.
[[nodiscard]] PerformanceFigures performance_figures(const ReportInput& input);
[[nodiscard]] PerformanceFigures performance_figures(const ReportInput& input, const ResponseFeatures& features);
[[nodiscard]] std::string format_performance(const PerformanceFigures& figures);
[[nodiscard]] std::string calculate_performance_metrics(const ReportInput& input);
[[nodiscard]] std::string calculate_performance_metrics(const ReportInput& input, const SharedFeatures& features);

// ---- Stability block ----

struct StabilityFigures {
    std::vector<Complex> poles;
    std::vector<Complex> zeros;
    // The verdict of the step response: a repeated pole on the jw axis
    // (1/s^2) is unstable here, though stability() calls it marginal.
    Stability stability = Stability::stable;
    Settling settling = Settling::settles;
    std::size_t numerator_degree = 0;
    // For a step that ramps or grows polynomially: y ~ growth_coefficient
    // t^growth_power for large t (0 when the growth is exponential).
    int growth_power = 0;
    double growth_coefficient = 0.0;
    std::optional<double> oscillation_hz;  // the sustained oscillation of a marginal H
};
[[nodiscard]] StabilityFigures stability_figures(const AnalogFilter& filter);
[[nodiscard]] std::string format_stability(const StabilityFigures& figures);
[[nodiscard]] std::string stability_block(const AnalogFilter& filter);

// ---- Section 4: identification ----


// The one classification of H (ResponseFeatures).
[[nodiscard]] FilterType identify_filter_type(const AnalogFilter& filter, int sample_rate);
[[nodiscard]] std::string filter_type_name(FilterType type);

// Section 4: the identified type with its three lines and the fixed
// design guidance.
[[nodiscard]] std::string generate_educational_content(const AnalogFilter& filter, int sample_rate);
[[nodiscard]] std::string generate_educational_content(const SharedFeatures& features);
[[nodiscard]] std::string format_educational_content(const ResponseFeatures& features);

}  // namespace sorvane
