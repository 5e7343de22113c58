#pragma once

#include "media/test_signals.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli generate KIND [--frequency HZ[,HZ...]] [--to HZ] [--log]
// [--amplitude A] [--duration S] [--rate HZ] [--seed N] -o FILE.wav: a test
// signal written as a 16-bit mono WAV file.

struct GenerateOptions {
    TestSignalRequest request;
    std::filesystem::path output;
};

extern const std::string_view generate_usage;

CLI::App* add_generate_command(CLI::App& app);

// After parsing: the options of `command`. Throws UsageError for a command
// line that does not fit the usage, a value that is not a number, or a
// setting out of range (check_test_signal's message).
[[nodiscard]] GenerateOptions check_generate_options(const CLI::App& command);

// Generates the signal and writes it. Throws StepFailure "Could not save
// audio: ..." when the file cannot be written (an earlier file stays).
void run_generate(const GenerateOptions& options);

}  // namespace sorvane::cli
