#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli bode --num TEXT --den TEXT --rate HZ [--design-freq HZ]
// [--points N] --csv FILE|-: the numbers of the Bode plot as CSV, the
// analog H(s) and the digital filter that applying H at that rate gives.

// Everything the bode command line says, as read.
struct BodeOptions {
    std::string num_text;
    std::string den_text;
    std::string rate_text;
    std::string design_freq_text = "1.0";
    std::string points_text = "1000";
    std::string csv;   // a path, or "-" for standard output
};

// The section of the help text about bode.
extern const std::string_view bode_usage;

CLI::App* add_bode_command(CLI::App& app);

// After parsing: the options of `command`. Throws UsageError for a command
// line that does not fit the usage.
[[nodiscard]] BodeOptions check_bode_options(const CLI::App& command);

// Checks the texts (coefficients, rate, design frequency, points) and writes
// the table: frequency_hz, analog_magnitude_db, analog_phase_deg,
// digital_magnitude_db, digital_phase_deg, on `points` frequencies spaced
// evenly in log10 f from 0.01 Hz to rate / 2. Throws UsageError for input
// that cannot describe a filter at that rate (nothing is written), and
// StepFailure when the file cannot be written (an earlier file stays).
void run_bode(const BodeOptions& options);

// Bounds of --points.
inline constexpr std::size_t bode_min_points = 2;
inline constexpr std::size_t bode_max_points = 1000000;

}  // namespace sorvane::cli
