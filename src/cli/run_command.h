#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli run PROJECT [-o OUTPUT.wav] [--plots DIR] [--report FILE|-]:
// opens a .sorvane project as the window does and writes what the window
// (or the apply that made the project) would write for it: the same WAV
// bytes, figures and report text.

struct RunOptions {
    std::filesystem::path project;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> plots;
    std::optional<std::string> report;        // a path, or "-" for standard output
    std::optional<std::string> access_code;
    bool quiet = false;                    // --quiet: no progress line
};

// The section of the help text about run.
extern const std::string_view run_usage;

CLI::App* add_run_command(CLI::App& app);

// After parsing: the options of `command`. Throws UsageError for a command
// line that does not fit the usage.
[[nodiscard]] RunOptions check_run_options(const CLI::App& command);

// Runs the project. Notes from reading it go to standard error as
// "Warning: ..."; throws StepFailure for a failed step, writing nothing
// unless the steps before the writing succeeded.
void run_run(const RunOptions& options);

}  // namespace sorvane::cli
