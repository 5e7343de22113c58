#pragma once

#include "dsp/spectrum.h"

#include "media/noise.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli apply INPUT --num TEXT --den TEXT -o OUTPUT.wav [options]:
// load, optionally add noise, apply H(s) and write the result, through the
// same Session as the window, plus the report and the figures on request.

// Everything the apply command line says, as read; the texts are checked by
// the Session when it uses them.
struct ApplyOptions {
    std::filesystem::path input;
    std::string num_text;
    std::string den_text;
    std::filesystem::path output;
    std::string design_freq_text = "1.0";
    std::optional<NoiseMode> noise_mode;   // absent: no noise added
    std::string noise_db_text;
    std::optional<std::uint64_t> seed;
    std::optional<std::string> report;     // a path, or "-" for standard output
    std::optional<std::string> access_code;
    bool quiet = false;                    // --quiet: no progress line
    std::optional<std::filesystem::path> plots;
    SpectrumWindow spectrum_window = default_spectrum_window;   // of the spectrum in --plots and the project
    std::optional<std::filesystem::path> save_project;
    // A hand-in: the assignment file and the student id. The noise is then
    // the assignment's (--snr, --noise-level and --seed are refused) and the
    // saved project names the assignment and the student.
    std::optional<std::filesystem::path> assignment;
    std::string student;
};

// The section of the help text about apply.
extern const std::string_view apply_usage;

// Adds the apply subcommand with its options to `app`; after parsing, the
// returned command holds the values given, for check_apply_options.
CLI::App* add_apply_command(CLI::App& app);

// After parsing: the options of `command` as ApplyOptions. Throws
// UsageError for a command line that does not fit the usage.
[[nodiscard]] ApplyOptions check_apply_options(const CLI::App& command);

// Runs the command. Throws StepFailure for a failed step; nothing is
// written unless the steps before the writing succeeded.
void run_apply(const ApplyOptions& options);

}  // namespace sorvane::cli
