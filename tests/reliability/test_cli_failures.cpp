// sorvane-cli on input it cannot use: it exits with status 1, prints the
// message the window's error dialog would show on standard error, and
// leaves its output as it was: a WAV file that already exists keeps its
// content, and no plot file appears in the --plots folder.
#include "support/cli_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path bad_audio_dir = fs::path(SORVANE_TEST_DATA_DIR) / "bad_audio";

using sorvane::testing::CliRun;
using sorvane::testing::run_cli;
using sorvane::testing::read_text;

struct Failure {
    const char* name;
    const char* input;   // file in tests/data/bad_audio
    const char* num;
    const char* den;
    const char* message_start;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class CliFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(CliFailure, ExitsWithOneAndWritesNothing)
{
    const Failure& f = GetParam();
    const fs::path folder = fs::path(::testing::TempDir()) / ("sorvane_cli_failure_" + std::string(f.name));
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    const fs::path output = folder / "out" / "filtered.wav";
    const std::string previous = "an earlier result that must survive";
    std::ofstream(output, std::ios::binary) << previous;

    const CliRun run = run_cli(SORVANE_CLI, folder,
                               {"apply", (bad_audio_dir / f.input).string(), "--num", f.num, "--den", f.den,
                                "-o", output.string(), "--plots", (folder / "out").string()});
    ASSERT_GE(run.status, 0) << "the tool did not exit normally";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string& message = run.err;
    EXPECT_EQ(message.rfind(f.message_start, 0), 0u) << message;
    EXPECT_GT(message.size(), std::string(f.message_start).size() + 10) << message;
    EXPECT_EQ(read_text(output), previous);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(folder / "out"))
        written.push_back(entry.path().filename());
    EXPECT_EQ(written, std::vector<fs::path>{"filtered.wav"});
    fs::remove_all(folder);
}

constexpr const char* load_failed = "Could not load audio file: ";
constexpr const char* filter_failed = "Filter application failed: ";

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliFailure,
    ::testing::Values(Failure{"truncated_header", "truncated_header.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"data_past_end", "data_past_end.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"zero_channels", "zero_channels.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"zero_sample_rate", "zero_sample_rate.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"absurd_channels", "absurd_channels.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"nan_samples", "nan_samples.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"empty_data", "empty_data.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"empty_file", "empty_file.wav", "[1]", "[1, 1]", load_failed},
                      Failure{"text_file", "text_file.wav", "[1]", "[1, 1]", load_failed},
                      // good_mono.wav is at 8000 Hz: a pole at 2 * fs, and a
                      // denominator of zeros behind leading zeros.
                      Failure{"pole_at_twice_the_rate", "good_mono.wav", "[1]", "[1, -16000]", filter_failed},
                      Failure{"zero_denominator", "good_mono.wav", "[1]", "[0, 0, 0]", filter_failed}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
