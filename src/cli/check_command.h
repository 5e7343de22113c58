#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {
struct GradedHandIn;
struct Assignment;
}

namespace sorvane::cli {

// sorvane-cli check ASSIGNMENT PROJECT [--student ID]: the checklist of one
// hand-in, as the window's checklist shows it.

struct CheckOptions {
    std::filesystem::path assignment;
    std::filesystem::path project;
    std::optional<std::string> student;   // for a project that is no hand-in yet
};

extern const std::string_view check_usage;

CLI::App* add_check_command(CLI::App& app);

// Throws UsageError for a command line that does not fit the usage.
[[nodiscard]] CheckOptions check_check_options(const CLI::App& command);

// The text check prints: the assignment, the student, the recording and
// noise used, the checklist and its total, then the problems.
[[nodiscard]] std::string check_text(const Assignment& assignment, const GradedHandIn& graded);

// Prints the checklist. Throws StepFailure when the assignment or the
// project cannot be read or the hand-in cannot be graded (another
// assignment, no student id); failing criteria are no failure.
void run_check(const CheckOptions& options);

}  // namespace sorvane::cli
