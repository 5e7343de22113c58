#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::cli {

// sorvane-cli batch DIR_OR_FILES... --csv OUT.csv [--jobs N]: runs many
// projects side by side and writes one CSV row per project with its main
// figures, for an instructor's grading sheet.

struct BatchOptions {
    std::vector<std::filesystem::path> inputs;   // folders and project files, as given
    std::filesystem::path csv;
    unsigned jobs = 1;                           // projects run at the same time
    std::optional<std::string> access_code;
    bool quiet = false;                    // --quiet: no progress line
};

extern const std::string_view batch_usage;

CLI::App* add_batch_command(CLI::App& app);

// Throws UsageError for a command line that does not fit the usage.
[[nodiscard]] BatchOptions check_batch_options(const CLI::App& command);

// The projects a batch runs: each file given, and everything but a folder
// whose name ends in ".sorvane" under each folder given (sub-folders
// included, links to folders not followed), sorted by path, each once. A
// path that does not exist, a named pipe or a loop of links is kept: its
// row says what is wrong.
[[nodiscard]] std::vector<std::filesystem::path> batch_projects(const std::vector<std::filesystem::path>& inputs);

// Runs every project, `jobs` at a time; a project that fails gets its error
// in its row and never stops the others. Writes the CSV atomically (CRLF
// line ends, a header row first) and prints a one-line summary. Throws
// StepFailure when the access code is wrong or missing, no project is
// found, or the CSV cannot be written (nothing is written then).
void run_batch(const BatchOptions& options);

}  // namespace sorvane::cli
