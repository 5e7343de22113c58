// sorvane-cli bode: the Bode plot's numbers as CSV, checked against the
// analog response of H(s), the cascade the application runs, and closed
// forms; bad input exits with 2, an H without a digital filter with 1, and
// neither writes anything.
#include "dsp/analog_filter.h"
#include "dsp/sos.h"

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::CliRun;
using sorvane::testing::read_text;
using sorvane::testing::run_cli;

struct Row {
    double f_hz;
    double analog_db;
    double analog_deg;
    double digital_db;
    double digital_deg;
};

std::vector<Row> read_rows(const std::string& csv)
{
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frequency_hz,analog_magnitude_db,analog_phase_deg,digital_magnitude_db,digital_phase_deg");
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        Row r{};
        char comma = 0;
        std::istringstream cells(line);
        cells >> r.f_hz >> comma >> r.analog_db >> comma >> r.analog_deg >> comma >> r.digital_db >> comma >>
            r.digital_deg;
        EXPECT_FALSE(cells.fail()) << line;
        rows.push_back(r);
    }
    return rows;
}

double db(Complex h) { return 20.0 * std::log10(std::abs(h) + 1e-10); }
double deg(Complex h) { return std::arg(h) * 180.0 / std::numbers::pi; }

class BodeCommand : public ::testing::Test {
protected:
    CliRun run(const std::vector<std::string>& args) const { return run_cli(SORVANE_CLI, scratch_.path(), args); }

    sorvane::testing::TempDir scratch_;
};

// Each row against H(jw) and the application's own cascade at that
// frequency, for a table of filters; the first bad row is named.
TEST_F(BodeCommand, ColumnsAreTheAnalogAndTheAppliedResponses)
{
    struct Case {
        const char* name;
        AnalogFilter h;
        const char* num;
        const char* den;
        int rate;
        double design_freq;
    };
    const Case cases[] = {
        {"first-order low-pass", {{1}, {1, 1}}, "[1]", "[1, 1]", 8000, 1.0},
        {"notch moved by its design frequency", {{1, 0, 98696.044}, {1, 31.4159, 98696.044}}, "[1, 0, 98696.044]",
         "[1, 31.4159, 98696.044]", 16000, 7999.0},
        {"high-pass at 44.1 kHz", {{1, 0, 0}, {1, 8885.77, 39478417.6}}, "[1, 0, 0]", "[1, 8885.77, 39478417.6]",
         44100, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path csv = scratch_.path() / "bode.csv";
        const CliRun r = run({"bode", "--num", c.num, "--den", c.den, "--rate", std::to_string(c.rate),
                              "--design-freq", std::to_string(c.design_freq), "--points", "200", "--csv",
                              csv.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const std::vector<Row> rows = read_rows(read_text(csv));
        ASSERT_EQ(rows.size(), 200u);
        EXPECT_DOUBLE_EQ(rows.front().f_hz, 0.01);
        EXPECT_DOUBLE_EQ(rows.back().f_hz, c.rate / 2.0);

        const SosFilter applied = design_sos(c.h, c.rate, c.design_freq);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const double f = rows[i].f_hz;
            if (i > 0) {
                ASSERT_NEAR(std::log10(f) - std::log10(rows[i - 1].f_hz),
                            (std::log10(c.rate / 2.0) + 2.0) / 199.0, 1e-9) << "row " << i;
            }
            const Complex a = frequency_response_hz(c.h, std::vector<double>{f})[0];
            const Complex d = sos_frequency_response(applied, std::vector<double>{f}, c.rate)[0];
            ASSERT_NEAR(rows[i].analog_db, db(a), 1e-9) << "row " << i << ", " << f << " Hz";
            ASSERT_NEAR(rows[i].analog_deg, deg(a), 1e-9) << "row " << i;
            // Where the digital response is deep its phase is ill-defined.
            ASSERT_NEAR(rows[i].digital_db, db(d), 1e-6) << "row " << i << ", " << f << " Hz";
            if (db(d) > -120.0) {
                ASSERT_NEAR(rows[i].digital_deg, deg(d), 1e-4) << "row " << i;
            }
        }
    }
}

// Closed forms: 1/(s + 1) is -3.01 dB and -45 degrees at 1/(2 pi) Hz, and
// the pre-warped digital filter equals H exactly at its design frequency.
TEST_F(BodeCommand, KnownValuesAndStandardOutput)
{
    const CliRun r = run({"bode", "--num", "[1]", "--den", "[1, 1]", "--rate", "8000", "--design-freq", "100",
                          "--points", "1000", "--csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Row> rows = read_rows(r.out);
    ASSERT_EQ(rows.size(), 1000u);
    for (const Row& row : rows) {
        const double w = 2 * std::numbers::pi * row.f_hz;
        // The plot's guarded dB: 20 log10(|H| + 1e-10).
        ASSERT_NEAR(row.analog_db, 20.0 * std::log10(1.0 / std::sqrt(1.0 + w * w) + 1e-10), 1e-9) << row.f_hz;
        ASSERT_NEAR(row.analog_deg, -std::atan(w) * 180.0 / std::numbers::pi, 1e-9) << row.f_hz;
    }
    // Near 100 Hz both agree, far above it the digital filter falls away
    // towards its zero at fs/2.
    std::size_t at_design = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::abs(rows[i].f_hz - 100) < std::abs(rows[at_design].f_hz - 100))
            at_design = i;
    EXPECT_NEAR(rows[at_design].digital_db, rows[at_design].analog_db, 0.01);
    EXPECT_LT(rows.back().digital_db, rows.back().analog_db - 40.0);
    // The default is the plot's own grid of 1000 points.
    const CliRun defaults = run({"bode", "--num", "[1]", "--den", "[1, 1]", "--rate", "8000", "--design-freq",
                                 "100", "--csv", "-"});
    EXPECT_EQ(defaults.out, r.out);
}

TEST_F(BodeCommand, BadInputExitsWithTwoAndWritesNothing)
{
    const fs::path csv = scratch_.path() / "never.csv";
    const std::string out = csv.string();
    // Bad usage exits with 2 ("sorvane-cli: ..."); an H that the filter
    // reader refuses, or that has no digital filter at the rate, with 1, as
    // the other commands without a recording.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err_has;
    };
    const Case cases[] = {
        {"no --num", {"bode", "--den", "[1, 1]", "--rate", "8000", "--csv", out}, 2,
         "sorvane-cli: both --num and --den are required"},
        {"no --rate", {"bode", "--num", "1", "--den", "[1, 1]", "--csv", out}, 2, "sorvane-cli: missing --rate"},
        {"no --csv", {"bode", "--num", "1", "--den", "[1, 1]", "--rate", "8000"}, 2, "sorvane-cli: missing --csv"},
        {"rate not a whole number", {"bode", "--num", "1", "--den", "[1, 1]", "--rate", "44.1k", "--csv", out}, 2,
         "sorvane-cli: --rate needs a whole number"},
        {"rate zero", {"bode", "--num", "1", "--den", "[1, 1]", "--rate", "0", "--csv", out}, 2,
         "sorvane-cli: --rate needs"},
        {"one point", {"bode", "--num", "1", "--den", "[1, 1]", "--rate", "8000", "--points", "1", "--csv", out}, 2,
         "sorvane-cli: --points needs a whole number from 2"},
        {"unknown option", {"bode", "--num", "1", "--den", "[1, 1]", "--rate", "8000", "--csv", out, "--log"}, 2,
         "sorvane-cli: unknown option '--log'"},
        {"bad numerator", {"bode", "--num", "[1, x]", "--den", "[1, 1]", "--rate", "8000", "--csv", out}, 1,
         "Invalid filter: Invalid coefficient format"},
        {"zero denominator", {"bode", "--num", "1", "--den", "[0, 0]", "--rate", "8000", "--csv", out}, 1,
         "Invalid filter: Denominator cannot be all zeros"},
        {"design frequency at fs/2",
         {"bode", "--num", "1", "--den", "[1, 1]", "--rate", "8000", "--design-freq", "4000", "--csv", out}, 1,
         "Design frequency must be a number greater than 0 and less than 4000 Hz"},
        {"design frequency nan",
         {"bode", "--num", "1", "--den", "[1, 1]", "--rate", "8000", "--design-freq", "nan", "--csv", out}, 1,
         "Invalid filter: Design frequency"},
        {"improper H", {"bode", "--num", "[1, 0, 0]", "--den", "[1, 1]", "--rate", "8000", "--csv", out}, 1,
         "H(s) has no digital filter at this rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(csv));
    }

    // A file that cannot be written is a failed step (1), not bad input.
    const CliRun unwritable = run({"bode", "--num", "1", "--den", "[1, 1]", "--rate", "8000", "--csv",
                                   (scratch_.path() / "missing" / "b.csv").string()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.starts_with("Could not write CSV: ")) << unwritable.err;
}

}  // namespace
}  // namespace sorvane
