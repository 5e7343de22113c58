// sorvane-cli design as a process: the JSON holds the very design of the
// library, the text prints arguments that apply accepts, bad arguments exit
// 2 and a template that cannot be met exits 1 with the reason.
#include "dsp/coefficient_parser.h"
#include "dsp/filter_design.h"

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::CliRun;
using sorvane::testing::run_cli;

// Each test starts the command as a process and reads back its exit status, stdout and stderr. One
// test rebuilds the same design through the library and compares it with the JSON, another feeds
// the printed arguments back into apply, and a table covers the refusals. GoogleTest builds a new
// fixture for each test, so scratch_ is not shared between them.
class DesignCommand : public ::testing::Test {
protected:
    CliRun run(const std::vector<std::string>& args) const { return run_cli(SORVANE_CLI, scratch_.path(), args); }

    sorvane::testing::TempDir scratch_;
};

TEST_F(DesignCommand, JsonHoldsTheLibrarysDesign)
{
    // The edges must nest for a band-pass, 200 < 300 < 3400 < 3900, and the outermost must stay
    // below half the rate, here 4000 Hz.
    const CliRun r = run({"design", "--family", "ellip", "--band", "bandpass", "--pass", "300,3400", "--stop",
                          "200,3900", "--ripple", "0.5", "--attenuation", "50", "--rate", "8000", "--digital",
                          "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);

    // This request has to say the same as the flags above. The limits are filled by position:
    // band, pass edges, stop edges, ripple, attenuation; two swapped numbers would still compile.
    DesignRequest request;
    request.family = FilterFamily::elliptic;
    request.limits = {FilterBand::bandpass, {300.0, 3400.0}, {200.0, 3900.0}, 0.5, 50.0};
    request.sample_rate_hz = 8000;
    const DesignResult expected = design_filter(request);

    // The comparisons with the library are exact, without a tolerance, so the JSON must carry
    // enough digits for each double to survive the trip through text.
    EXPECT_EQ(j.at("order").get<int>(), expected.order);
    // A band-pass doubles the degree of its low-pass prototype: order 4, for instance, gives a
    // denominator of degree 8.
    EXPECT_EQ(j.at("degree").get<int>(), 2 * expected.order);
    EXPECT_EQ(j.at("num").get<std::vector<double>>(), expected.filter.num);
    EXPECT_EQ(j.at("den").get<std::vector<double>>(), expected.filter.den);
    EXPECT_EQ(j.at("design_freq_hz").get<double>(), expected.design_freq_hz);
    EXPECT_TRUE(j.at("meets_template").get<bool>());
    EXPECT_EQ(j.at("worst_margin_db").get<double>(), expected.digital->worst_margin_db);
    EXPECT_EQ(j.at("target").get<std::string>(), "applied digital filter");
    EXPECT_EQ(j.at("den").get<std::vector<double>>().front(), 1.0);
}

// The text form ends with the arguments for apply; apply takes them as
// they are and writes the filtered recording.
TEST_F(DesignCommand, TextPrintsArgumentsReadyForApply)
{
    const CliRun r = run({"design", "--family", "cheby2", "--band", "highpass", "--pass", "200", "--stop", "60",
                          "--rate", "8000", "--digital"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The 26 characters are exactly the length of the expected text, so the order printed after it
    // is not pinned.
    EXPECT_EQ(r.out.substr(0, r.out.find(" (the minimum)")).substr(0, 26), "Chebyshev II high-pass, or") << r.out;
    EXPECT_NE(r.out.find("\nDesign frequency: 200.0 Hz (the pass edge)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Meets the template (the applied digital filter): yes"), std::string::npos) << r.out;
    std::smatch m;
    // The captures leave out the single quotes around the lists, because each value is handed on
    // as an argument of its own. The third group runs to the next white space.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("--num '([^']*)' --den '([^']*)' --design-freq (\\S+)")))
        << r.out;
    const std::string num = m[1];
    const std::string den = m[2];
    EXPECT_EQ(parse_coefficients(den).front(), 1.0);

    const fs::path input = scratch_.path() / "input.wav";
    const fs::path output = scratch_.path() / "output.wav";
    sorvane::testing::write_tone_wav(input, 4000, 0.8);
    const CliRun applied = run({"apply", input.string(), "--num", num, "--den", den, "--design-freq",
                                std::string(m[3]), "-o", output.string()});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(DesignCommand, BadArgumentsExitTwoAndUnmetLimitsExitOne)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* error_start;
    };
    const std::vector<std::string> lowpass{"design", "--family", "butter", "--band", "lowpass"};
    // Works on a copy of the low-pass arguments, which hold no edges, so a case can leave out
    // --stop simply by not adding it.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = lowpass;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Status 2 stands for arguments refused up front, 1 for a valid request without a solution.
    // The ripple case relies on the default attenuation of 40 dB. In the last case the edges are
    // only 1 % apart: even with 3 dB of ripple, 80 dB would take a Butterworth order above 900.
    const Case cases[] = {
        {"unknown family", {"design", "--family", "gauss", "--band", "lowpass", "--pass", "1", "--stop", "2"}, 2,
         "sorvane-cli: --family must be butter, cheby1, cheby2, ellip or bessel, not 'gauss'"},
        {"missing stop edge", with({"--pass", "1000"}), 2, "sorvane-cli: missing --stop HZ[,HZ]"},
        {"edge not a number", with({"--pass", "1k", "--stop", "2000"}), 2,
         "sorvane-cli: --pass needs one or two frequencies in Hz"},
        {"wrong way round", with({"--pass", "2000", "--stop", "1000"}), 2,
         "sorvane-cli: For a low-pass the pass edge must lie below the stop edge"},
        {"at fs/2", with({"--pass", "1000", "--stop", "4000", "--rate", "8000", "--digital"}), 2,
         "sorvane-cli: Every edge must lie below half the sample rate (4000 Hz)"},
        {"ripple above attenuation", with({"--pass", "1000", "--stop", "2000", "--ripple", "50"}), 2,
         "sorvane-cli: The pass-band ripple (50 dB) must be smaller than the stop-band attenuation (40 dB)."},
        {"digital without rate", with({"--pass", "1000", "--stop", "2000", "--digital"}), 2,
         "sorvane-cli: --digital needs --rate HZ"},
        {"band order too high",
         {"design", "--family", "butter", "--band", "bandpass", "--pass", "300,3000", "--stop", "100,6000",
          "--order", "12"},
         2, "sorvane-cli: A band-pass of order 12 has a denominator of degree 24"},
        {"needs an order above 20", with({"--pass", "1000", "--stop", "1010", "--attenuation", "80"}), 1,
         "Could not design the filter: This template needs a Butterworth low-pass of order above 20"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // Taking the substring from position 0 cannot throw, even when stderr is shorter than the
        // expected start; the comparison then just fails.
        EXPECT_EQ(r.err.substr(0, std::string(c.error_start).size()), c.error_start) << c.name;
        // A refusal must keep stdout empty, so that a script reading it never takes an error for a
        // design.
        EXPECT_EQ(r.out, "") << c.name;
    }
}

}  // namespace
}  // namespace sorvane
