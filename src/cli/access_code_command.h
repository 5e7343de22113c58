#pragma once

#include <CLI/CLI.hpp>

#include <string_view>

namespace sorvane::cli {

// sorvane-cli set-access-code: reads a six-digit access code from standard
// input and stores its salted hash in the user's settings file.

// The section of the help text about set-access-code.
extern const std::string_view set_access_code_usage;

CLI::App* add_set_access_code_command(CLI::App& app);

// After parsing: throws UsageError when arguments were given.
void check_set_access_code_options(const CLI::App& command);

// Reads one line of exactly six digits from standard input and stores its
// hash. Throws UsageError for any other input, StepFailure when storing fails.
void run_set_access_code();

}  // namespace sorvane::cli
