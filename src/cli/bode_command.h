#pragma once

#include "cli/filter_options.h"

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
    FilterOptions filter;
    std::size_t points = 1000;
    std::string csv;   // a path, or "-" for standard output
};

// The section of the help text about bode.
extern const std::string_view bode_usage;

CLI::App* add_bode_command(CLI::App& app);

// After parsing: the options of `command`. Throws UsageError for a command
// line that does not fit the usage (a --points outside its bounds too).
[[nodiscard]] BodeOptions check_bode_options(const CLI::App& command);

// Reads H as the other commands without a recording do and writes the
// table: frequency_hz, analog_magnitude_db, analog_phase_deg,
// digital_magnitude_db, digital_phase_deg, on `points` frequencies spaced
// evenly in log10 f from 0.01 Hz to rate / 2. Throws StepFailure for an H
// that has no digital filter at that rate (nothing is written) and when the
// file cannot be written (an earlier file stays).
void run_bode(const BodeOptions& options);

// Bounds of --points.
inline constexpr std::size_t bode_min_points = 2;
inline constexpr std::size_t bode_max_points = 1000000;

}  // namespace sorvane::cli
