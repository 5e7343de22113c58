#pragma once

#include "cli/filter_options.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli report --num TEXT --den TEXT --rate HZ [--design-freq HZ]
// [--format text|json]: the analysis report on H without a recording, as
// text (the locked tab's text) or as JSON figures for grading scripts.

enum class ReportFormat { text, json };

struct ReportOptions {
    FilterOptions filter;
    ReportFormat format = ReportFormat::text;
    std::optional<std::string> access_code;
};

extern const std::string_view report_usage;

CLI::App* add_report_command(CLI::App& app);

// Throws UsageError for a command line that does not fit the usage.
[[nodiscard]] ReportOptions check_report_options(const CLI::App& command);

// Writes the report to standard output. Throws StepFailure for a wrong or
// missing access code and an H that does not read; nothing is written then.
void run_report(const ReportOptions& options);

}  // namespace sorvane::cli
