// sorvane-cli export: each format is the core's export of the digital filter
// the application runs for H, and the Python one runs under scipy.
#include "dsp/coefficient_export.h"
#include "dsp/sos.h"

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::CliRun;
using sorvane::testing::read_text;
using sorvane::testing::run_cli;

// Exports one band-pass through the command and compares the result byte for byte with what the
// library produces. The Python and C results are also handed to a real interpreter and compiler,
// and those tests skip themselves when the tool is absent. The last test checks that a refused
// export leaves an existing file alone.
class CliExport : public ::testing::Test {
protected:
    CliRun run(const std::vector<std::string>& args) const { return run_cli(SORVANE_CLI, scratch_.path(), args); }
    sorvane::testing::TempDir scratch_;
};

// H(s) = s / (s² + 0.1 s + 1), highest power first. The arguments below spell out the same filter,
// rate and design frequency, so a change here has to be made there and in the design_sos calls
// too.
const AnalogFilter band_pass{{1, 0}, {1, 0.1, 1}};
const std::vector<std::string> band_pass_args = {"export", "--num", "[1, 0]", "--den", "[1, 0.1, 1]",
                                                 "--rate", "8000", "--design-freq", "1500"};

// Takes args by value, so the shared band_pass_args stays unchanged from case to case.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& extra)
{
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST_F(CliExport, EachFormatIsTheCoresExportToStdoutOrAFile)
{
    const SosFilter sos = design_sos(band_pass, 8000.0, 1500.0);
    for (const auto& [name, format] : {std::pair{"python", CoefficientFormat::python},
                                       std::pair{"matlab", CoefficientFormat::matlab},
                                       std::pair{"c", CoefficientFormat::c}}) {
        SCOPED_TRACE(name);
        const std::string expected = export_coefficients(format, band_pass, sos, 8000.0, 1500.0);
        // Without this check, an empty library export would match a command that prints nothing.
        ASSERT_FALSE(expected.empty());
        const CliRun out = run(with(band_pass_args, {"--format", name}));
        ASSERT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(out.out, expected);
        EXPECT_EQ(out.err, "");

        // The format name doubles as the extension, which gives each pass of the loop its own
        // file.
        const fs::path file = scratch_.file(std::string("filter.") + name);
        const CliRun to_file = run(with(band_pass_args, {"--format", name, "-o", file.string()}));
        ASSERT_EQ(to_file.status, 0) << to_file.err;
        EXPECT_EQ(to_file.out, "");
        EXPECT_EQ(read_text(file), expected);
    }
}

TEST_F(CliExport, ThePythonSnippetRunsUnderScipyWithTheApplicationsResponse)
{
    const std::string python = SORVANE_PYTHON3;
    // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing, so both that
    // and an empty path count as no interpreter.
    if (python.empty() || python.ends_with("NOTFOUND"))
        GTEST_SKIP() << "python3 was not found at configure time; install python3-scipy to run this check";
    // The interpreter may exist without the packages, so a trial import decides before the real
    // run.
    if (run_cli(python, scratch_.path(), {"-c", "import scipy.signal, numpy"}).status != 0)
        GTEST_SKIP() << python << " has no scipy; install python3-scipy to run this check";

    const fs::path snippet = scratch_.file("filter.py");
    ASSERT_EQ(run(with(band_pass_args, {"--format", "python", "-o", snippet.string()})).status, 0);
    const fs::path check = scratch_.file("check.py");
    // Appends a driver that filters a unit impulse of 64 samples with the snippet's apply_filter.
    // repr prints enough digits to recover each double exactly. The temporary stream closes at the
    // end of the statement, so the script is complete on disk before Python starts.
    std::ofstream(check) << read_text(snippet)
                         << "\nimport numpy as np\nx = np.zeros(64)\nx[0] = 1.0\n"
                            "for v in apply_filter(x):\n    print(repr(float(v)))\n";
    const CliRun r = run_cli(python, scratch_.path(), {check.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> got;
    std::istringstream in(r.out);
    // Reading stops at the first text that is not a number; the size check below then reports it
    // with the whole output.
    for (double v; in >> v;)
        got.push_back(v);
    ASSERT_EQ(got.size(), 64u) << r.out;

    // The same cascade run here, section by section.
    std::vector<double> expected(64, 0.0);
    expected[0] = 1.0;
    // Each section filters the output of the one before. The lambda reads expected while filling
    // its own y, and the assignment happens only after it returns, so no input sample is
    // overwritten too early.
    for (const SosSection& s : design_sos(band_pass, 8000.0, 1500.0).sections)
        expected = [&] {
            std::vector<double> y(64, 0.0);
            for (std::size_t n = 0; n < 64; ++n) {
                // The difference equation with a[0] taken as 1. For the impulse, the first section
                // gives y[0] = b0 and y[1] = b1 - a1·b0.
                double acc = s.b[0] * expected[n];
                // n is unsigned, so n - 1 at 0 would wrap to a huge index; samples before the
                // start count as zero.
                if (n >= 1)
                    acc += s.b[1] * expected[n - 1] - s.a[1] * y[n - 1];
                if (n >= 2)
                    acc += s.b[2] * expected[n - 2] - s.a[2] * y[n - 2];
                y[n] = acc;
            }
            return y;
        }();
    // The tolerance is absolute near zero and relative for large values, 2e-12 at 1.0, since the
    // two sides may round their sums differently.
    for (std::size_t n = 0; n < 64; ++n)
        EXPECT_NEAR(got[n], expected[n], 1e-12 * (1.0 + std::fabs(expected[n]))) << n;
}

TEST_F(CliExport, TheCHeaderCompiles)
{
    const std::string compiler = SORVANE_C_COMPILER;
    if (compiler.empty() || compiler.ends_with("NOTFOUND"))
        GTEST_SKIP() << "no C compiler was found at configure time; install gcc to run this check";
    const fs::path header = scratch_.file("filter.h");
    ASSERT_EQ(run(with(band_pass_args, {"--format", "c", "-o", header.string()})).status, 0);
    // use.c lies beside filter.h, so the quoted include finds it, and it uses nothing from the
    // header, which therefore has to compile on its own.
    std::ofstream(scratch_.file("use.c")) << "#include \"filter.h\"\nint main(void) { return 0; }\n";
    // -Werror turns any warning into a failing status, and -fsyntax-only checks without producing
    // an object file.
    const CliRun cc = run_cli(compiler, scratch_.path(),
                              {"-std=c99", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", scratch_.file("use.c").string()});
    EXPECT_EQ(cc.status, 0) << cc.err;
}

TEST_F(CliExport, RefusalsWriteNothing)
{
    // The old content is the witness: a command that opened its output before checking its input
    // would have truncated it.
    const fs::path file = scratch_.file("kept.py");
    std::ofstream(file) << "earlier";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err_starts;
    };
    // Missing or unknown options give 2; coefficients that do not parse, a numerator of higher
    // degree than the denominator (s² over s + 1) and an output that cannot be written give 1. The
    // "no rate" case spells out its arguments because band_pass_args already holds a rate.
    const Case cases[] = {
        {"no format", with(band_pass_args, {"-o", file.string()}), 2, "sorvane-cli: missing --format"},
        {"unknown format", with(band_pass_args, {"--format", "rust", "-o", file.string()}), 2,
         "sorvane-cli: --format must be python, matlab or c"},
        {"no rate", {"export", "--num", "1", "--den", "[1, 1]", "--format", "c", "-o", file.string()}, 2,
         "sorvane-cli: missing --rate"},
        {"bad coefficients", {"export", "--num", "one", "--den", "[1, 1]", "--rate", "8000", "--format", "c", "-o",
                              file.string()}, 1, "Invalid filter: "},
        {"improper H", {"export", "--num", "[1, 0, 0]", "--den", "[1, 1]", "--rate", "8000", "--format", "c", "-o",
                        file.string()}, 1, "Could not export coefficients: "},
        {"folder missing", with(band_pass_args, {"--format", "c", "-o", scratch_.file("no/f.h").string()}), 1,
         "Could not export coefficients: "},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err_starts)) << c.name << ": " << r.err;
        EXPECT_EQ(read_text(file), "earlier") << c.name;
    }
}

}  // namespace
}  // namespace sorvane
