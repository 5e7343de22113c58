// sorvane-cli set-access-code and apply --report, run as a process with a
// private settings folder.
#include "dsp/report.h"
#include "media/audio_loader.h"
#include "media/wav_writer.h"
#include "dsp/filter_application.h"

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::CliRun;
using sorvane::testing::read_text;
using sorvane::testing::run_cli;
using sorvane::testing::write_tone_wav;

// Ties the pieces of one test together: run() starts the tool as a process with its settings
// inside the scratch folder, apply_args() gives it a filter and a recording, and expected_report()
// works out the same report inside the test. A code stored by one run() is still there for the
// next one in the same test, so the order of the calls matters.
class CliReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scratch folder of its own: tests may run side by side.
        folder_ = scratch_.path();
        // The "system" folder that run() also names is not made here; the one test that needs it
        // creates it.
        fs::create_directories(folder_ / "config");
        input_ = folder_ / "input.wav";
        write_tone_wav(input_, 4000, 0.8);
    }

    // Runs the tool with the given standard input and SORVANE_ACCESS_CODE
    // (unset when empty); settings live in this test's folder.
    CliRun run(const std::vector<std::string>& args, const std::string& stdin_text = "",
               const std::string& env_code = "") const
    {
        // The "-u" pair takes out a code inherited from the shell that started the tests, which
        // could otherwise turn an expected refusal into a success.
        std::vector<std::string> env = {"-u", "SORVANE_ACCESS_CODE",
                                        "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                        "XDG_CONFIG_DIRS=" + (folder_ / "system").string()};
        // An empty env_code adds no entry, so the variable stays unset instead of being set to an
        // empty text.
        if (!env_code.empty())
            env.push_back("SORVANE_ACCESS_CODE=" + env_code);
        return run_cli(SORVANE_CLI, folder_, args, env, stdin_text);
    }

    std::vector<std::string> apply_args(const fs::path& wav) const
    {
        // The coefficients must stay equal to those in expected_report(), or the comparisons fail
        // for a reason that has nothing to do with the tool.
        return {"apply", input_.string(), "--num", "[1, 0, 1]", "--den", "[1, 0.1, 1]", "-o", wav.string()};
    }

    // The report the GUI would show for the same state.
    std::string expected_report() const
    {
        // Reads the same WAV file as the tool does, so any rounding of the samples in the file
        // affects both sides alike.
        const LoadedAudio audio = load_audio(input_);
        const AnalogFilter filter{{1, 0, 1}, {1, 0.1, 1}};
        const SampleBuffer filtered = apply_filter(filter, *audio.samples, audio.sample_rate, 1.0);
        return build_report({filter, audio.sample_rate, audio.samples, filtered, false});
    }

    sorvane::testing::TempDir scratch_;
    fs::path folder_;
    fs::path input_;
};

TEST_F(CliReport, SetAccessCodeTakesExactlySixDigits)
{
    // Covers no input, five and seven digits, a letter and a leading space. The last entry shows
    // that one line end is accepted but a second one is not.
    for (const char* bad : {"", "\n", "12345\n", "1234567\n", "12a456\n", " 123456\n", "123456\n\n"}) {
        const CliRun r = run({"set-access-code"}, bad);
        EXPECT_EQ(r.status, 2) << "input '" << bad << "'";
        EXPECT_NE(r.err.find("six digits"), std::string::npos) << r.err;
    }
    // Has to come before the loop below, whose first accepted code creates this file.
    EXPECT_FALSE(fs::exists(folder_ / "config" / "Sorvane" / "Sorvane.conf"));

    // The line end may be a newline, missing, or a carriage return with a newline. "000042" has
    // leading zeros, which would be lost if the code were handled as a number.
    for (const char* good : {"123456\n", "654321", "000042\r\n"}) {
        const CliRun r = run({"set-access-code"}, good);
        EXPECT_EQ(r.status, 0) << good << r.err;
        const std::string settings = read_text(folder_ / "config" / "Sorvane" / "Sorvane.conf");
        EXPECT_NE(settings.find("pbkdf2-sha256$"), std::string::npos);
        // Cutting to six characters drops the line end, so "000042\r\n" is searched for as
        // "000042".
        EXPECT_EQ(settings.find(std::string(good).substr(0, 6)), std::string::npos) << "code in the clear";
    }
    // Even a well-formed code is refused as an argument; it has to come through standard input.
    EXPECT_EQ(run({"set-access-code", "123456"}).status, 2);
}

TEST_F(CliReport, ReportWithTheRightCodeIsTheGuiReport)
{
    ASSERT_EQ(run({"set-access-code"}, "246810\n").status, 0);
    const fs::path wav = folder_ / "out.wav";

    auto args = apply_args(wav);
    args.insert(args.end(), {"--report", "-", "--access-code", "246810"});
    const CliRun to_stdout = run(args);
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    // The whole of standard output is compared, so a single extra line next to the report would
    // fail here.
    EXPECT_EQ(to_stdout.out, expected_report());
    EXPECT_TRUE(fs::exists(wav));

    const fs::path report = folder_ / "report.txt";
    // Starting again from apply_args() drops "--access-code", which leaves the environment as the
    // only source of the code in this run.
    args = apply_args(wav);
    args.insert(args.end(), {"--report", report.string()});
    const CliRun from_env = run(args, "", "246810");
    ASSERT_EQ(from_env.status, 0) << from_env.err;
    EXPECT_EQ(read_text(report), expected_report());
}

// An instructor may ship the hash in a system-wide settings file instead.
TEST_F(CliReport, SystemWideSettingsFileSuppliesTheCode)
{
    ASSERT_EQ(run({"set-access-code"}, "135790\n").status, 0);
    fs::create_directories(folder_ / "system" / "Sorvane");
    // Moving the file, not copying it, leaves the user's own settings without a code, so a success
    // proves that the system folder was read.
    fs::rename(folder_ / "config" / "Sorvane" / "Sorvane.conf", folder_ / "system" / "Sorvane" / "Sorvane.conf");
    auto args = apply_args(folder_ / "out.wav");
    args.insert(args.end(), {"--report", "-"});
    const CliRun r = run(args, "", "135790");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_report());
}

TEST_F(CliReport, WithoutAValidCodeNothingIsWritten)
{
    const fs::path wav = folder_ / "out.wav";
    const fs::path report = folder_ / "report.txt";
    auto args = apply_args(wav);
    args.insert(args.end(), {"--report", report.string()});

    // The unconfigured case must stay first: later cases store a code in the folder that the whole
    // test shares, and nothing removes it.
    const struct {
        bool configured;
        std::vector<std::string> extra;
        std::string env;
        const char* message;
    } cases[] = {
        {false, {"--access-code", "246810"}, "", "No access code is configured"},
        {true, {}, "", "needs the access code"},
        {true, {"--access-code", "246811"}, "", "Incorrect access code"},
        {true, {}, "024681", "Incorrect access code"},
        {true, {"--access-code", " 246810"}, "", "Incorrect access code"},
    };
    for (const auto& c : cases) {
        if (c.configured) {
            ASSERT_EQ(run({"set-access-code"}, "246810\n").status, 0);
        }
        // A fresh copy for each case keeps the extra arguments of one case out of the next.
        auto full = args;
        full.insert(full.end(), c.extra.begin(), c.extra.end());
        const CliRun r = run(full, "", c.env);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        // The WAV file needs no code when no report is asked for, yet a refused report must stop
        // it too, so a failed run leaves no half of its results behind.
        EXPECT_FALSE(fs::exists(wav)) << c.message;
        EXPECT_FALSE(fs::exists(report)) << c.message;
    }
}

}  // namespace
}  // namespace sorvane
