/*
 * Runs the apply command of the command-line program on a small generated recording and checks its
 * exit status, both output streams and the file it writes. The fixture prepares a folder and an
 * input for each test, and run() passes the arguments on. One test compares the written file with
 * the result of calling the library directly, one checks the warning about a moved notch, and a
 * table covers help, bad usage and failed runs.
 */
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

// GoogleTest builds a new fixture object for each test, so no test sees files that another one
// left behind.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scratch folder of its own: tests may run side by side.
        folder_ = scratch_.path();
        input_ = folder_ / "input.wav";
        write_tone_wav(input_, 4000, 0.8);
    }

    CliRun run(const std::vector<std::string>& args) const { return run_cli(SORVANE_CLI, folder_, args); }

    sorvane::testing::TempDir scratch_;
    fs::path folder_;
    fs::path input_;
};

TEST_F(CommandLine, AppliesTheFilterAsTheCoreDoes)
{
    const fs::path output = folder_ / "filtered.wav";
    // The brackets and spaces inside a coefficient list belong to one argument, so each list is a
    // single element here.
    const CliRun r = run({"apply", input_.string(), "--num", "[1]", "--den", "[1, 1000]", "-o", output.string(),
                       "--design-freq", "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const LoadedAudio loaded = load_audio(input_);
    // The same H(s) = 1 / (s + 1000), rate and design frequency as on the command line; any
    // difference in how the program reads its options shows up in the samples.
    const SampleBuffer expected = apply_filter({{1}, {1, 1000}}, *loaded.samples, 8000, 300.0);
    // The whole file is compared byte for byte, so the WAV header has to match as well as the
    // samples.
    EXPECT_EQ(read_text(output), [&] {
        const auto bytes = encode_wav16(8000, *expected);
        return std::string(bytes.begin(), bytes.end());
    }());

    // An option given twice takes its last value, as before.
    const fs::path again = folder_ / "again.wav";
    // If the first --den won, H(s) would be 1 / (5s + 5) and the output would differ from the
    // first run's.
    const CliRun twice = run({"apply", input_.string(), "--num", "[1]", "--den", "[5, 5]", "--den", "[1, 1000]",
                              "-o", again.string(), "--design-freq", "300"});
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(read_text(again), read_text(output));
}

// A 50 Hz notch designed at 3999 Hz (fs = 8000 Hz) is applied, but the
// transform moves the notch next to fs/2: standard error says where it went
// and what to set, and the result is written all the same. Designed at its
// own frequency, nothing is said.
TEST_F(CommandLine, SaysWhereTheTransformMovedAFeature)
{
    const fs::path output = folder_ / "notch.wav";
    // The zeros lie at sqrt(98696.044) = 314.159 rad/s, which is 50 Hz; the middle term of the
    // denominator, a tenth of that, sets the width of the notch.
    const std::string num = "[1, 0, 98696.044]";
    const std::string den = "[1, 31.4159, 98696.044]";
    // 3999 Hz is just below the limit of 4000 Hz for this recording. By the usual tangent mapping
    // of the bilinear transform, 50 Hz then lands near 3920 Hz; the test leaves that figure open
    // and checks only the text around it.
    const CliRun moved =
        run({"apply", input_.string(), "--num", num, "--den", den, "-o", output.string(), "--design-freq", "3999"});
    // The warning does not change the exit status: 0 with text on standard error is the expected
    // outcome here.
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_TRUE(fs::exists(output));
    EXPECT_TRUE(moved.err.starts_with("Warning: The applied filter misses the notch of H(s) at 50 Hz: the bilinear "
                                      "transform, exact only at the design frequency (3999 Hz), moves it to "))
        << moved.err;
    EXPECT_NE(moved.err.find("Set the design frequency to 50 Hz.\n"), std::string::npos) << moved.err;

    // This run writes to the same path as the one before and differs only in the design frequency,
    // so the empty standard error is due to that alone.
    const CliRun kept =
        run({"apply", input_.string(), "--num", num, "--den", den, "-o", output.string(), "--design-freq", "50"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
}

TEST_F(CommandLine, ExitStatusAndMessages)
{
    const std::string output = (folder_ / "out.wav").string();
    const std::string input = input_.string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* out_starts;  // nullptr: must be empty
        const char* err_starts;  // nullptr: must be empty
    };
    // Status 2 is for a command line that cannot be understood, 1 for a well-formed command that
    // fails while running, and 0 for help. The first argument has to be the command, so a leading
    // --num is reported as an unknown command, and any second plain word after apply counts as
    // another INPUT. For the unstable filters the pole solves the denominator: s - 1000 = 0 gives
    // s = 1000.
    const Case cases[] = {
        {"help", {"--help"}, 0, "Usage: sorvane-cli apply INPUT", nullptr},
        {"help after the command", {"apply", "-h"}, 0, "Usage: sorvane-cli apply INPUT", nullptr},
        {"no arguments", {}, 2, nullptr, "sorvane-cli: missing command\n\nUsage:"},
        {"unknown command", {"filter"}, 2, nullptr, "sorvane-cli: unknown command 'filter'"},
        {"unknown option", {"apply", input, "--num", "1", "--den", "1", "-o", output, "--gain", "2"}, 2, nullptr,
         "sorvane-cli: unknown option '--gain'"},
        {"missing input", {"apply", "--num", "1", "--den", "1", "-o", output}, 2, nullptr,
         "sorvane-cli: missing INPUT\n\nUsage:"},
        {"two inputs", {"apply", input, input, "--num", "1", "--den", "1", "-o", output}, 2, nullptr,
         "sorvane-cli: more than one INPUT given"},
        {"a command name after the command", {"apply", input, "set-access-code", "--num", "1", "--den", "1", "-o",
         output}, 2, nullptr, "sorvane-cli: more than one INPUT given"},
        {"option before the command", {"--num", "1", "apply"}, 2, nullptr, "sorvane-cli: unknown command '--num'"},
        {"missing den", {"apply", input, "--num", "1", "-o", output}, 2, nullptr,
         "sorvane-cli: both --num and --den are required"},
        {"option without value", {"apply", input, "--num", "1", "--den", "1", "-o"}, 2, nullptr,
         "sorvane-cli: option -o needs a value"},
        {"missing input file", {"apply", (folder_ / "none.wav").string(), "--num", "1", "--den", "1", "-o", output},
         1, nullptr, "Could not load audio file: "},
        {"bad numerator", {"apply", input, "--num", "1\n2", "--den", "[1, 1]", "-o", output}, 1, nullptr,
         "Filter application failed: Invalid coefficient format: could not convert '1 2' to a number. "
         "Use format: [1, 2, 3] or 1, 2, 3\n"},
        {"zero denominator", {"apply", input, "--num=1", "--den=[0, 0]", "-o", output}, 1, nullptr,
         "Filter application failed: Denominator cannot be all zeros\n"},
        {"design frequency at half the rate",
         {"apply", input, "--num", "1", "--den", "1, 1", "-o", output, "--design-freq", "4000"}, 1, nullptr,
         "Filter application failed: Design frequency must be a number greater than 0 and less than 4000 Hz"},
        {"unstable", {"apply", input, "--num", "1", "--den", "1, -1000", "-o", output}, 1, nullptr,
         "Filter application failed: H(s) is unstable: its pole at s = 1000.0 has a positive real part"},
        {"mildly unstable", {"apply", input, "--num", "1", "--den", "1, -1", "-o", output}, 1, nullptr,
         "Filter application failed: H(s) is unstable: its pole at s = 1.0 has a positive real part"},
        {"zero numerator", {"apply", input, "--num", "[0]", "--den", "[1]", "-o", output}, 1, nullptr,
         "Filter application failed: The numerator is all zeros: H(s) = 0 turns the recording into silence."},
        {"output folder missing",
         {"apply", input, "--num", "1", "--den", "1, 1", "-o", (folder_ / "no" / "out.wav").string()}, 1, nullptr,
         "Could not save audio: "},
    };
    // The checks are EXPECT, not ASSERT, so one failing case does not hide the ones after it.
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // Only the start of a stream is compared, so the usage text or file-specific details may
        // follow; a null start demands that the stream is empty.
        const auto check = [&c](const std::string& text, const char* starts, const char* stream) {
            if (starts)
                EXPECT_TRUE(text.starts_with(starts)) << c.name << " " << stream << ": " << text;
            else
                EXPECT_EQ(text, "") << c.name << " " << stream;
        };
        check(r.out, c.out_starts, "stdout");
        check(r.err, c.err_starts, "stderr");
        // Nearly all cases name this one path and nothing removes it between them, so a file
        // written by one case makes the later ones fail too: look at the first failure.
        EXPECT_FALSE(fs::exists(output)) << c.name << ": output written";
    }
}

}  // namespace
}  // namespace sorvane
