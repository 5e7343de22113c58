#pragma once

#include "cli/filter_options.h"

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli measure --num TEXT --den TEXT --rate HZ [--design-freq HZ]
// --csv FILE|-: the response of the applied digital filter measured with a
// logarithmic sweep, beside its theory.

struct MeasureOptions {
    FilterOptions filter;
    std::string csv;   // a path, or "-" for standard output
};

extern const std::string_view measure_usage;

CLI::App* add_measure_command(CLI::App& app);

// Throws UsageError for a command line that does not fit the usage.
[[nodiscard]] MeasureOptions check_measure_options(const CLI::App& command);

// Measures (measure_response) and writes frequency_hz,
// measured_magnitude_db, measured_phase_deg, theory_magnitude_db,
// theory_phase_deg. Throws StepFailure "Invalid filter: ...", "Could not
// measure the response: ..." (an H without a digital filter at this rate,
// an unstable H) or "Could not write CSV: ..."; nothing is written then.
void run_measure(const MeasureOptions& options);

}  // namespace sorvane::cli
