// The exported snippets are checked by the tools that read them: the Python
// one runs against scipy.signal.sosfilt, the C header is compiled with the C
// compiler and its impulse response compared with a cascade computed here.
#include "dsp/coefficient_export.h"

#include "base/error.h"
#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

using testing::TempDir;
using testing::run_cli;

// Shared by the generated Python script, the generated C program and the reference, so the number
// of printed samples and the number of expected ones change together.
constexpr std::size_t impulse_length = 200;

// The direct form I cascade, the textbook difference equation per section:
// an independent reference for the direct form II transposed of the header.
std::vector<double> reference_impulse_response(const SosFilter& sos, std::size_t count)
{
    std::vector<double> x(count, 0.0);
    // A unit impulse, so count must be at least 1.
    x[0] = 1.0;
    for (const SosSection& s : sos.sections) {
        std::vector<double> y(count, 0.0);
        for (std::size_t n = 0; n < count; ++n) {
            double acc = s.b[0] * x[n];
            // Samples before n = 0 count as zero, so the delayed terms join only once they exist.
            // a[0] is never read: the recurrence takes it as 1. For the first-order case below,
            // y[0] = 1/16001 and y[1] = 1/16001 + (15999/16001)(1/16001) = 32000/16001^2.
            if (n >= 1)
                acc += s.b[1] * x[n - 1] - s.a[1] * y[n - 1];
            if (n >= 2)
                acc += s.b[2] * x[n - 2] - s.a[2] * y[n - 2];
            y[n] = acc;
        }
        // The output of one section is the input of the next; after the last section x holds the
        // response of the whole cascade.
        x = std::move(y);
    }
    return x;
}

// Reads numbers separated by white space and stops silently at the first token that is not one.
// Callers therefore compare the size or the whole vector, which is how stray text in the output
// shows up.
std::vector<double> numbers_in(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> values;
    double v = 0.0;
    while (in >> v)
        values.push_back(v);
    return values;
}

// Hand-built cascades: a single section, and a fourth-order band-pass-like
// pair of resonant sections whose coefficients need every digit (gain
// folded into the first section, as the designer folds it).
struct ExportCase {
    // Becomes the suffix of the test name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    // The tests compare analog and sos each with its own part of the exported text, so a new case
    // need not make one the digital form of the other.
    AnalogFilter analog;
    SosFilter sos;
    double sample_rate_hz;
    double design_freq_hz;
};

std::vector<ExportCase> cases()
{
    // The first case is 1/(s + 1) under the bilinear transform at 8000 Hz: s = 16000 (1 - z^-1)/(1
    // + z^-1) gives (1 + z^-1)/(16001 - 15999 z^-1), and dividing by 16001 makes a[0] equal to 1.
    return {
        {"first_order_low_pass",
         {{1.0}, {1.0, 1.0}},
         {{SosSection{{1.0 / 16001, 1.0 / 16001, 0.0}, {1.0, -15999.0 / 16001, 0.0}}}},
         8000.0,
         1.0},
        {"two_resonant_sections",
         {{1.0, 0.0, 0.0}, {1.0, 0.2, 2.01, 0.2, 1.0}},
         {{SosSection{{0.0123456789012345, 0.0, -0.0123456789012345}, {1.0, -1.8712345678901, 0.9512345678901}},
           SosSection{{1.0, -2.0, 1.0}, {1.0, -1.70001234567, 0.80012345678}}}},
         44100.0,
         1000.0},
    };
}

class CoefficientExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(CoefficientExport, PythonSnippetRunsWithScipyAndMatchesTheCascade)
{
    // The path is fixed when the build is configured. CMake stores a value ending in NOTFOUND when
    // a search fails, so that ending is treated like an empty path.
    const std::string python = SORVANE_PYTHON3;
    if (python.empty() || python.ends_with("NOTFOUND"))
        GTEST_SKIP() << "python3 was not found at configure time; install python3-scipy to run this check";
    TempDir dir;
    // Trying the imports alone first separates a machine without scipy, which skips, from a
    // snippet that fails to run, which is a test failure.
    if (run_cli(python, dir.path(), {"-c", "import scipy.signal, numpy"}).status != 0)
        GTEST_SKIP() << python << " has no scipy; install python3-scipy to run this check";

    const ExportCase& c = GetParam();
    std::string script = export_coefficients(CoefficientFormat::python, c.analog, c.sos, c.sample_rate_hz,
                                             c.design_freq_hz);
    // The added lines use the names the snippet defines (np, num, den, apply_filter, fs,
    // design_freq_hz), so renaming one there breaks this script. Each None prints a bar between
    // the lists, and repr gives enough digits to read back the same double.
    script += "\nx = np.zeros(" + std::to_string(impulse_length) + ")\nx[0] = 1.0\n"
              "for v in list(num) + [None] + list(den) + [None] + list(apply_filter(x)):\n"
              "    print('|' if v is None else repr(float(v)))\n"
              "print(fs, design_freq_hz)\n";
    std::ofstream(dir.file("snippet.py")) << script;
    const testing::CliRun run = run_cli(python, dir.path(), {dir.file("snippet.py").string()});
    ASSERT_EQ(run.status, 0) << run.err << "\n" << script;

    std::vector<std::string> parts;
    std::string rest = run.out;
    // Two bars give three parts: num, den, and the filtered impulse followed by the two
    // frequencies. The text after the last bar is added once the loop ends.
    for (std::size_t bar; (bar = rest.find('|')) != std::string::npos; rest = rest.substr(bar + 1))
        parts.push_back(rest.substr(0, bar));
    parts.push_back(rest);
    ASSERT_EQ(parts.size(), 3u) << run.out;
    EXPECT_EQ(numbers_in(parts[0]), c.analog.num);
    EXPECT_EQ(numbers_in(parts[1]), c.analog.den);
    std::vector<double> tail = numbers_in(parts[2]);
    // 200 samples plus fs and design_freq_hz make 202 numbers.
    ASSERT_EQ(tail.size(), impulse_length + 2);
    EXPECT_EQ(tail[impulse_length], c.sample_rate_hz);
    EXPECT_EQ(tail[impulse_length + 1], c.design_freq_hz);

    const std::vector<double> expected = reference_impulse_response(c.sos, impulse_length);
    // The filter forms round differently, so samples are compared with a tolerance, while the
    // coefficients above must be equal. The 1 + |expected| keeps the tolerance from shrinking to
    // zero as the response decays.
    for (std::size_t n = 0; n < impulse_length; ++n)
        ASSERT_NEAR(tail[n], expected[n], 1e-12 * (1.0 + std::abs(expected[n]))) << "first bad index " << n;
}

TEST_P(CoefficientExport, CHeaderCompilesCleanlyAndMatchesTheCascadeInDoubleAndFloat)
{
    const std::string compiler = SORVANE_C_COMPILER;
    if (compiler.empty() || compiler.ends_with("NOTFOUND"))
        GTEST_SKIP() << "no C compiler was found at configure time; install gcc to run this check";
    const ExportCase& c = GetParam();
    TempDir dir;
    std::ofstream(dir.file("sorvane_filter.h"))
        << export_coefficients(CoefficientFormat::c, c.analog, c.sos, c.sample_rate_hz, c.design_freq_hz);
    // The raw string is split around impulse_length so that the C loop runs exactly as long as the
    // reference. 17 significant digits for a double and 9 for a float are enough to lose nothing
    // in print.
    std::ofstream(dir.file("main.c")) << R"(#include <stdio.h>
#include "sorvane_filter.h"
int main(void)
{
    sorvane_filter_state state;
    sorvane_filter_state_f state_f;
    int n;
    sorvane_filter_reset(&state);
    sorvane_filter_reset_f(&state_f);
    for (n = 0; n < )" << impulse_length << R"(; ++n) {
        double x = n == 0 ? 1.0 : 0.0;
        printf("%.17g %.9g\n", sorvane_filter_process(&state, x), (double)sorvane_filter_process_f(&state_f, (float)x));
    }
    printf("%.17g\n", SORVANE_FILTER_SAMPLE_RATE_HZ);
    return 0;
}
)";
    // A second file that only includes the header: nothing unused may warn.
    std::ofstream(dir.file("unused.c")) << "#include \"sorvane_filter.h\"\nint unused_only(void);\n"
                                           "int unused_only(void) { return SORVANE_FILTER_SECTIONS; }\n";
    const std::string exe = dir.file("impulse").string();
    // With -Werror a single warning from the header fails the build. Linking two files that both
    // include it also shows that its definitions do not clash.
    const testing::CliRun build =
        run_cli(compiler, dir.path(),
                {"-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Werror", "-o", exe,
                 dir.file("main.c").string(), dir.file("unused.c").string()});
    ASSERT_EQ(build.status, 0) << build.err;
    const testing::CliRun run = run_cli(exe, dir.path(), {});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<double> values = numbers_in(run.out);
    // Two numbers per sample, double then float, plus the sample rate: 2 * 200 + 1 = 401. Sample n
    // is therefore at 2n in double and 2n + 1 in float.
    ASSERT_EQ(values.size(), 2 * impulse_length + 1);
    EXPECT_EQ(values.back(), c.sample_rate_hz);
    const std::vector<double> expected = reference_impulse_response(c.sos, impulse_length);
    double peak = 0.0;
    for (double v : expected)
        peak = std::max(peak, std::abs(v));
    for (std::size_t n = 0; n < impulse_length; ++n) {
        ASSERT_NEAR(values[2 * n], expected[n], 1e-12 * (1.0 + std::abs(expected[n]))) << "double, first bad index " << n;
        // Single precision: rounding of the coefficients and of every step,
        // relative to the response's peak.
        ASSERT_NEAR(values[2 * n + 1], expected[n], 2e-4 * peak) << "float, first bad index " << n;
    }
}

TEST_P(CoefficientExport, MatlabSnippetHoldsEveryCoefficientExactly)
{
    const ExportCase& c = GetParam();
    const std::string text = export_coefficients(CoefficientFormat::matlab, c.analog, c.sos, c.sample_rate_hz,
                                                 c.design_freq_hz);
    // Returns the numbers between start and the first end after it. The newline at the head of
    // each start string ties the match to the beginning of a line, so the same words further along
    // a line are not picked up.
    const auto block = [&](const std::string& start, const std::string& end) {
        const std::size_t from = text.find(start);
        EXPECT_NE(from, std::string::npos) << start << " missing in\n" << text;
        const std::size_t to = text.find(end, from + start.size());
        return numbers_in(text.substr(from + start.size(), to - from - start.size()));
    };
    EXPECT_EQ(block("\nnum = [", "];"), c.analog.num);
    EXPECT_EQ(block("\nden = [", "];"), c.analog.den);
    // One row of six per section, b before a and a[0] included, so the two-section case expects 12
    // numbers in this order.
    std::vector<double> rows;
    for (const SosSection& s : c.sos.sections)
        rows.insert(rows.end(), {s.b[0], s.b[1], s.b[2], s.a[0], s.a[1], s.a[2]});
    EXPECT_EQ(block("\nsos = [\n", "];"), rows);
    EXPECT_NE(text.find("sosfilt(sos, x)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CoefficientExport, ::testing::ValuesIn(cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(CoefficientExportRefusal, ACoefficientThatIsNotFiniteIsAnErrorForTheUser)
{
    const AnalogFilter analog{{1.0}, {1.0, 1.0}};
    SosFilter sos{{SosSection{{std::numeric_limits<double>::infinity(), 0.0, 0.0}, {1.0, 0.0, 0.0}}}};
    for (auto format : {CoefficientFormat::python, CoefficientFormat::matlab, CoefficientFormat::c})
        EXPECT_THROW((void)export_coefficients(format, analog, sos, 8000.0, 1.0), Error);
    // Makes b[0] finite again, so the NaN in a[2] is the only reason left for the refusal.
    sos.sections[0].b[0] = 1.0;
    sos.sections[0].a[2] = std::nan("");
    EXPECT_THROW((void)export_coefficients(CoefficientFormat::c, analog, sos, 8000.0, 1.0), Error);
}

TEST(CoefficientExportRefusal, AnEmptyCascadeIsAProgrammingError)
{
    // Without sections the expected type is std::invalid_argument, not the Error used for bad
    // coefficient values, so callers can tell the two apart.
    EXPECT_THROW((void)export_coefficients(CoefficientFormat::c, {{1.0}, {1.0}}, SosFilter{}, 8000.0, 1.0),
                 std::invalid_argument);
}

TEST(CoefficientFormatName, ReadsTheThreeNamesOnly)
{
    EXPECT_EQ(coefficient_format_from_name("python"), CoefficientFormat::python);
    EXPECT_EQ(coefficient_format_from_name("matlab"), CoefficientFormat::matlab);
    EXPECT_EQ(coefficient_format_from_name("c"), CoefficientFormat::c);
    // Names are matched with their case, and an unknown one gives an empty optional instead of an
    // exception.
    EXPECT_EQ(coefficient_format_from_name("C"), std::nullopt);
    EXPECT_EQ(coefficient_format_from_name("octave"), std::nullopt);
}

}  // namespace
}  // namespace sorvane
