#pragma once

#include "dsp/analog_filter.h"

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace sorvane::cli {

// --num TEXT --den TEXT --rate HZ [--design-freq HZ]: an H(s) and the
// sampling it is analysed or converted for, without a recording. Shared by
// the commands that need no audio (report, export).

struct FilterOptions {
    std::string num_text;
    std::string den_text;
    int sample_rate = 0;
    std::string design_freq_text = "1.0";
};

// The help lines of these four options.
extern const std::string_view filter_options_usage;

// Adds the four options to `command`.
void add_filter_options(CLI::App& command);

// After parsing: the four options. Throws UsageError when --num, --den or
// --rate is missing, or --rate is not a whole number of Hz above 0.
[[nodiscard]] FilterOptions check_filter_options(const CLI::App& command);

// H(s) and the design frequency read as "Apply Filter" reads them. Throws
// StepFailure "Invalid filter: <the reader's message>".
struct CheckedFilter {
    AnalogFilter filter;
    double design_freq_hz = 0.0;
};
[[nodiscard]] CheckedFilter read_filter(const FilterOptions& options);

}  // namespace sorvane::cli
