#pragma once

#include "dsp/spectrogram.h"
#include "session/session.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::cli {

// sorvane-cli spectrogram INPUT [--num TEXT --den TEXT [--design-freq HZ]]
// [--window NAME] [--beta B] [--size N] [--overlap PERCENT] [--scaling
// psd|magnitude] [--scale linear|log|mel] --csv FILE|- | --png FILE: the
// spectrogram of the recording, or of the filtered result when H is given.

struct SpectrogramOptions {
    std::filesystem::path input;
    std::optional<FilterDesign> filter;   // absent: the recording itself
    SpectrogramSettings settings;
    FrequencyScale scale = FrequencyScale::linear;
    std::optional<std::string> csv;       // a path, or "-" for standard output
    std::optional<std::filesystem::path> png;
};

extern const std::string_view spectrogram_usage;

CLI::App* add_spectrogram_command(CLI::App& app);

// Throws UsageError for a command line that does not fit the usage, naming
// the bad value (an unknown window, a size or an overlap out of range).
[[nodiscard]] SpectrogramOptions check_spectrogram_options(const CLI::App& command);

// Loads, filters when asked, and writes the CSV (every column at full
// resolution, of the filtered result when filtered) and/or the figure (the
// recording's pane, and the filtered result's below it). Throws StepFailure "Could not load audio
// file: ...", "Filter application failed: ...", "Could not write CSV: ..."
// or "Could not save plots: ...".
void run_spectrogram(const SpectrogramOptions& options);

}  // namespace sorvane::cli
