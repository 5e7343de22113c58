#pragma once

#include "cli/filter_options.h"
#include "dsp/coefficient_export.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli export --num TEXT --den TEXT --rate HZ [--design-freq HZ]
// --format python|matlab|c [-o FILE]: the digital filter the application
// runs for H, as a Python snippet, a MATLAB snippet or a C header.

struct ExportOptions {
    FilterOptions filter;
    CoefficientFormat format = CoefficientFormat::python;
    std::optional<std::filesystem::path> output;   // absent: standard output
};

extern const std::string_view export_usage;

CLI::App* add_export_command(CLI::App& app);

// Throws UsageError for a command line that does not fit the usage (a
// missing or unknown --format among them).
[[nodiscard]] ExportOptions check_export_options(const CLI::App& command);

// Writes the export, to the file atomically or to standard output. Throws
// StepFailure for an H that does not read or convert and a failed write;
// an existing file is then left as it was.
void run_export(const ExportOptions& options);

}  // namespace sorvane::cli
