#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {
struct GradedHandIn;
struct Assignment;
}

namespace sorvane::cli {

// sorvane-cli grade ASSIGNMENT HANDIN... --csv FILE [--jobs N] [-q]: grades the
// hand-ins of one assignment against its criteria, one CSV row each.

struct GradeOptions {
    std::filesystem::path assignment;
    std::vector<std::filesystem::path> inputs;   // hand-in files and folders, as given
    std::filesystem::path csv;   // "-": standard output
    unsigned jobs = 1;
    bool quiet = false;          // no progress line
};

extern const std::string_view grade_usage;

CLI::App* add_grade_command(CLI::App& app);

// Throws UsageError for a command line that does not fit the usage.
[[nodiscard]] GradeOptions check_grade_options(const CLI::App& command);

// The CSV of graded hand-ins (RFC 4180, CRLF line ends, a header row, then
// the rows in the order given). The same rows give the same bytes.
[[nodiscard]] std::string grade_csv(const Assignment& assignment, const std::vector<GradedHandIn>& rows);

// Grades every hand-in, `jobs` at a time, and writes the CSV atomically; a
// hand-in that cannot be graded gets its reason in its row and never stops
// the others. Throws StepFailure when the assignment cannot be read, no
// hand-in is found, or the CSV cannot be written (nothing is written then).
void run_grade(const GradeOptions& options);

}  // namespace sorvane::cli
