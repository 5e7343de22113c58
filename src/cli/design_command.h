#pragma once

#include "dsp/filter_design.h"

#include <CLI/CLI.hpp>

#include <string_view>

namespace sorvane::cli {

// sorvane-cli design --family F --band B --pass HZ[,HZ] --stop HZ[,HZ]
// [--ripple DB] [--attenuation DB] [--order N] [--bessel-norm N]
// [--rate HZ [--digital]] [--format text|json]: a classical filter from a
// pass/stop template, as the texts that apply takes.

enum class DesignFormat { text, json };

struct DesignOptions {
    DesignRequest request;
    DesignFormat format = DesignFormat::text;
};

extern const std::string_view design_usage;

CLI::App* add_design_command(CLI::App& app);

// After parsing: the request, checked (check_design_request). Throws
// UsageError for a command line that does not fit, and for a request that
// makes no sense (its message says what is wrong).
[[nodiscard]] DesignOptions check_design_options(const CLI::App& command);

// Designs and prints. Throws StepFailure when the template cannot be
// met or the design does not survive its coefficient form; a design that is
// delivered but misses its template (a given order too low) prints with
// "meets_template": false and exits 0.
void run_design(const DesignOptions& options);

}  // namespace sorvane::cli
