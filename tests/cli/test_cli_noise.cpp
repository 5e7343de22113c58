#include "media/audio_loader.h"
#include "media/noise.h"
#include "media/wav_writer.h"
#include "dsp/filter_application.h"

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// sorvane-cli apply with noise: added to the loaded recording before the
// filter, in the mode the option names, repeatable with --seed.

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::read_text;
using sorvane::testing::run_cli;
using sorvane::testing::write_tone_wav;

class CliNoise : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scratch folder of its own: tests may run side by side.
        folder_ = scratch_.path();
        input_ = folder_ / "input.wav";
        write_tone_wav(input_, 8000, 0.5);
    }

    // Runs apply with H(s) = 1 / (s/2000 + 1) and the given extra options;
    // returns the exit status and the output's bytes, and the error text.
    int run(const std::vector<std::string>& extra, std::string& output, std::string& error) const
    {
        const fs::path out = folder_ / "out.wav";
        fs::remove(out);
        std::vector<std::string> args = {"apply", input_.string(), "--num", "1", "--den", "[0.0005, 1]",
                                         "-o", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const sorvane::testing::CliRun result = run_cli(SORVANE_CLI, folder_, args);
        output = fs::exists(out) ? read_text(out) : std::string();
        error = result.err;
        return result.status;
    }

    // What the run must write: the core's own noise with that seed, then
    // the core's filter.
    std::string expected(NoiseMode mode, double level_db, std::uint64_t seed) const
    {
        const LoadedAudio loaded = load_audio(input_);
        std::mt19937_64 rng(seed);
        const NoiseResult noisy = add_noise(*loaded.samples, {mode, level_db}, rng);
        const SampleBuffer filtered = apply_filter({{1.0}, {0.0005, 1.0}}, noisy.samples, 8000, 1.0);
        const auto bytes = encode_wav16(8000, *filtered);
        return {bytes.begin(), bytes.end()};
    }

    sorvane::testing::TempDir scratch_;
    fs::path folder_;
    fs::path input_;
};

TEST_F(CliNoise, SeededNoiseMatchesTheCoreInEitherMode)
{
    struct Case {
        const char* option;
        const char* value;
        NoiseMode mode;
        double level_db;
    };
    const Case cases[] = {
        {"--snr", "20", NoiseMode::snr, 20.0},
        {"--noise-level", "-40", NoiseMode::amplitude, -40.0},
        {"--snr", "-5", NoiseMode::snr, -5.0},   // strong enough to be rescaled
    };
    for (const Case& c : cases) {
        std::string output;
        std::string error;
        ASSERT_EQ(run({c.option, c.value, "--seed", "42"}, output, error), 0) << error;
        EXPECT_EQ(output, expected(c.mode, c.level_db, 42)) << c.option << " " << c.value;
        EXPECT_NE(output, expected(c.mode, c.level_db, 43)) << c.option << " " << c.value;
    }
}

TEST_F(CliNoise, UnseededRunsDrawDifferentNoise)
{
    std::string first, second, quiet, error;
    ASSERT_EQ(run({"--snr", "20"}, first, error), 0) << error;
    ASSERT_EQ(run({"--snr", "20"}, second, error), 0) << error;
    ASSERT_EQ(run({}, quiet, error), 0) << error;
    EXPECT_NE(first, second);
    EXPECT_NE(first, quiet);
}

TEST_F(CliNoise, BadNoiseOptions)
{
    struct Case {
        std::vector<std::string> extra;
        int status;
        const char* error_starts;
    };
    const Case cases[] = {
        {{"--snr", "20", "--noise-level", "-40"}, 2, "sorvane-cli: --snr and --noise-level exclude each other"},
        {{"--snr", "20", "--seed", "-1"}, 2, "sorvane-cli: --seed needs a whole number"},
        {{"--snr", "20", "--seed", "1.5"}, 2, "sorvane-cli: --seed needs a whole number"},
        {{"--snr", "loud"}, 1, "Could not add noise: could not convert string to float: 'loud'\n"},
        // A level that reads as a number but not a finite one is refused
        // with the arguments; one too strong to compute, at the noise step.
        {{"--snr", "nan"}, 2, "sorvane-cli: --snr needs a finite number of dB, not 'nan'\n"},
        {{"--noise-level", "inf"}, 2, "sorvane-cli: --noise-level needs a finite number of dB, not 'inf'\n"},
        {{"--snr", "1e400"}, 2, "sorvane-cli: --snr needs a finite number of dB, not '1e400'\n"},
        {{"--noise-level", "-1e400"}, 2, "sorvane-cli: --noise-level needs a finite number of dB"},
        {{"--noise-level", "7000", "--seed", "1"}, 1, "Could not add noise: a noise level of 7000.0 dB is too strong"},
    };
    for (const Case& c : cases) {
        std::string output;
        std::string error;
        EXPECT_EQ(run(c.extra, output, error), c.status) << error;
        EXPECT_TRUE(error.starts_with(c.error_starts)) << error;
        EXPECT_EQ(output, "") << "output written for " << c.error_starts;
    }
}

}  // namespace
}  // namespace sorvane
