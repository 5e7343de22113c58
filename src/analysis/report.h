#pragma once

#include "core/sample_buffer.h"
#include "filter/analog_filter.h"

#include <span>
#include <string>
#include <vector>

namespace sorvane {

// What the analysis report reads from the application state.
struct ReportInput {
    AnalogFilter filter;
    int sample_rate = 0;          // Hz; the analysis grids end at sample_rate / 2
    SampleBuffer original_audio;  // working signal, may be null
    SampleBuffer filtered_audio;  // last filter result, may be null
    bool has_noise = false;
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

// The analysis grid: 2000 frequencies from 0.01 Hz to sample_rate / 2
// (evenly spaced in log10 f) and the guarded dB magnitude of H on it.
// Throws sorvane::Error when sample_rate is not positive.
struct MagnitudeCurve {
    std::vector<double> freqs_hz;
    std::vector<double> magnitude_db;
    std::vector<double> magnitude;  // |H|, without the 1e-10 guard
};
[[nodiscard]] MagnitudeCurve analysis_curve(const AnalogFilter& filter, int sample_rate);

// Frequency-response blocks (section 1). Each returns a heading, its
// "  → " lines and an empty line, with its own error line on failure.
[[nodiscard]] std::vector<double> find_crossings(std::span<const double> freqs_hz,
                                                 std::span<const double> magnitude_db);
[[nodiscard]] std::string detect_corner_frequencies(std::span<const double> freqs_hz,
                                                    std::span<const double> magnitude_db);
[[nodiscard]] std::string calculate_bandwidth(std::span<const double> freqs_hz,
                                              std::span<const double> magnitude_db);
// Slope of magnitude_db against log10 f in dB/decade: central differences
// inside, one-sided at the two ends.
[[nodiscard]] std::vector<double> slopes_db_per_decade(std::span<const double> freqs_hz,
                                                       std::span<const double> magnitude_db);
[[nodiscard]] std::string calculate_rolloff_rates(std::span<const double> freqs_hz,
                                                  std::span<const double> magnitude_db);
[[nodiscard]] std::string calculate_group_delay(const AnalogFilter& filter, int sample_rate);

// Section 2: step, impulse and second-order figures.
[[nodiscard]] std::string analyze_time_domain(const AnalogFilter& filter);

// Section 3: gains over the grid, selectivity, signal comparison, flatness.
[[nodiscard]] std::string calculate_performance_metrics(const ReportInput& input);

// The stability block between sections 3 and 4.
[[nodiscard]] std::string stability_block(const AnalogFilter& filter);

enum class FilterType { all_pass, low_pass, high_pass, band_pass, band_stop, custom };

// The filter type read from the magnitude curve: the end slopes (dB/decade,
// flat when under 5 in size) and, for a curve flat at both ends, its largest
// departure from the low-end level (all-pass within 1 dB, notch when it dips
// more than 3 dB below the lower end level).
[[nodiscard]] FilterType identify_filter_type(std::span<const double> freqs_hz,
                                              std::span<const double> magnitude_db);
[[nodiscard]] std::string filter_type_name(FilterType type);

// Section 4: the identified type with its three lines and the fixed
// design guidance.
[[nodiscard]] std::string generate_educational_content(const AnalogFilter& filter,
                                                       int sample_rate);

}  // namespace sorvane
