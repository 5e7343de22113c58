// sorvane-cli report: the text is the core's report, and every figure of the
// JSON is the core's number under its documented name, with its unit.
#include "dsp/report.h"
#include "dsp/report_json.h"

#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using Json = nlohmann::json;
using sorvane::testing::CliRun;
using sorvane::testing::run_cli;

// SetUp() stores this code and run() passes it on by default. The wrong code among the refusals
// has to differ from it.
constexpr const char* code = "135790";

// Gives each test a settings folder in which the access code is already stored, so the tests can
// go straight to the report command. The parameterised cases and the plain tests below share it.
class CliReportJson : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratch_.path();
        fs::create_directories(folder_ / "config");
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so a code that could not
        // be stored shows up once, here, and not as a row of refused reports.
        ASSERT_EQ(run({"set-access-code"}, std::string(code) + "\n").status, 0);
    }

    // With with_code false the variable is left unset while the stored code stays in place, which
    // gives the state "configured but not supplied".
    CliRun run(const std::vector<std::string>& args, const std::string& stdin_text = "", bool with_code = true) const
    {
        std::vector<std::string> env = {"-u", "SORVANE_ACCESS_CODE",
                                        "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                        "XDG_CONFIG_DIRS=" + (folder_ / "system").string()};
        if (with_code)
            env.push_back(std::string("SORVANE_ACCESS_CODE=") + code);
        return run_cli(SORVANE_CLI, folder_, args, env, stdin_text);
    }

    sorvane::testing::TempDir scratch_;
    fs::path folder_;
};

// A figure: its unit, and its value equal to `expected` (null for a value
// that is not finite).
void expect_figure(const Json& figure, double expected, const char* unit, const std::string& where)
{
    // Adds the figure's name to any failure below, which would otherwise point at the same few
    // lines for every figure.
    SCOPED_TRACE(where);
    // ASSERT returns from this helper only; the calling test goes on to its next figure.
    ASSERT_TRUE(figure.is_object()) << figure.dump();
    EXPECT_EQ(figure.at("unit"), unit);
    if (std::isfinite(expected)) {
        // Equality is exact on purpose: the JSON has to carry enough digits to give back the very
        // same double, not a rounded one.
        EXPECT_EQ(figure.at("value").get<double>(), expected);
    } else {
        // JSON has no way to write infinity or NaN as a number. An infinite value also has its
        // sign checked through "infinite"; for NaN the null is all that is checked.
        EXPECT_TRUE(figure.at("value").is_null());
        if (std::isinf(expected)) {
            EXPECT_EQ(figure.at("infinite"), expected < 0 ? "-inf" : "+inf");
        }
    }
}

// One filter in two forms: the texts go to the tool's command line, and the AnalogFilter goes to
// the core functions that supply the expected numbers. Both forms must describe the same H, or the
// comparison means nothing.
struct FilterCase {
    const char* name;
    // Written with or without brackets; the high_pass case leaves them out so that both spellings
    // are parsed.
    const char* num;
    const char* den;
    AnalogFilter filter;
    int rate;
    // Kept as text so that the tool gets it exactly as written; the test turns it into a number
    // with std::stod.
    const char* design_freq;
};

// A first-order low-pass (one corner, no bandwidth, no second-order pair),
// a resonant band-pass (two corners, complex poles), an unstable H (nothing
// settles) and a high-pass at another rate.
const FilterCase filter_cases[] = {
    {"low_pass", "[1]", "[1, 1000]", {{1}, {1, 1000}}, 8000, "300"},
    {"band_pass", "[1, 0]", "[1, 0.1, 1]", {{1, 0}, {1, 0.1, 1}}, 8000, "1.0"},
    {"unstable", "[1]", "[1, -2, 5]", {{1}, {1, -2, 5}}, 8000, "1.0"},
    {"high_pass", "1, 0, 0", "1, 3000, 4500000", {{1, 0, 0}, {1, 3000, 4500000}}, 44100, "500"},
    // An exact zero on the jw axis: the minimum gain is -inf dB, written as null with "infinite".
    {"notch", "[1, 0, 1]", "[1, 0.1, 1]", {{1, 0, 1}, {1, 0.1, 1}}, 8000, "1.0"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FilterCase. Without it a parameter would be printed as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds GetParam() without a second ::testing::Test base, so the fixture's
// folder and run() can be used as they are.
class CliReportCases : public CliReportJson, public ::testing::WithParamInterface<FilterCase> {};

// Runs the tool once for JSON and once for text, and calls the core functions in this process for
// the expected values. It proves that the output agrees with the core, not that the core is right.
TEST_P(CliReportCases, JsonFiguresAreTheCoresNumbers)
{
    const FilterCase& c = GetParam();
    const CliRun r = run({"report", "--num", c.num, "--den", c.den, "--rate", std::to_string(c.rate),
                          "--design-freq", c.design_freq, "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = Json::parse(r.out);
    const AnalogFilter& h = c.filter;

    // A fixed number, so a change of the layout's version has to be made here as well.
    EXPECT_EQ(j.at("version"), 2);
    EXPECT_EQ(j.at("input").at("numerator").get<std::vector<double>>(), h.num);
    EXPECT_EQ(j.at("input").at("denominator").get<std::vector<double>>(), h.den);
    expect_figure(j.at("input").at("sample_rate"), c.rate, "Hz", "sample_rate");
    expect_figure(j.at("input").at("design_frequency"), std::stod(c.design_freq), "Hz", "design_frequency");

    // Every figure carries its unit and the name of its definition.
    const Json& fr = j.at("frequency_response");
    // Takes the same filter and rate as the command line; a different rate here could shift the
    // figures that depend on the frequency range.
    const ResponseFeatures f = response_features(h, c.rate);
    EXPECT_EQ(fr.at("type"), filter_type_key(f.type));
    // The unit "1" marks a figure without a dimension.
    expect_figure(fr.at("order"), static_cast<double>(f.order), "1", "order");
    EXPECT_EQ(fr.at("order").at("definition"), "degree of the denominator");
    expect_figure(fr.at("high_asymptote"), f.high_asymptote_db_per_decade, "dB/decade", "high_asymptote");
    expect_figure(fr.at("low_asymptote"), f.low_asymptote_db_per_decade, "dB/decade", "low_asymptote");
    EXPECT_EQ(fr.at("corner_frequencies").at("unit"), "Hz");
    EXPECT_EQ(fr.at("corner_frequencies").at("values").get<std::vector<double>>(), f.corners_hz);
    // Tells two kinds of null apart. A figure that the core does not have is null as a whole,
    // while a figure whose value is infinite is still an object with a unit and only its "value"
    // is null, as for the minimum gain of the notch.
    const auto optional_figure = [&](const Json& figure, const std::optional<double>& value, const char* unit,
                                     const char* where) {
        if (value) {
            expect_figure(figure, *value, unit, where);
            EXPECT_FALSE(figure.at("definition").get<std::string>().empty()) << where;
        } else {
            EXPECT_TRUE(figure.is_null()) << where;
        }
    };
    optional_figure(fr.at("quality_factor"), f.quality_factor, "1", "quality_factor");
    optional_figure(fr.at("bandwidth"), f.bandwidth_hz, "Hz", "bandwidth");
    optional_figure(fr.at("passband_ripple"), f.ripple_db, "dB", "ripple");
    optional_figure(fr.at("shape_factor"), f.shape_factor, "1", "shape_factor");
    optional_figure(fr.at("group_delay_at_dc"), f.dc_delay_s, "s", "group_delay_at_dc");
    expect_figure(fr.at("maximum_group_delay"), f.max_delay_s, "s", "maximum_group_delay");
    optional_figure(fr.at("passband_delay_variation"), f.delay_variation_percent, "%", "delay variation");
    // True only for a filter that settles. The unstable case has the denominator s^2 - 2s + 5 with
    // roots 1 ± 2j, whose positive real part makes the response grow.
    EXPECT_EQ(fr.at("describes_output"), settling_of(h) == Settling::settles);

    const Json& tr = j.at("time_response");
    const std::optional<StepFigures> step = step_figures(h);
    // Checked with ASSERT because the branches below look up keys inside "step", which would throw
    // on a null.
    ASSERT_EQ(step.has_value(), !tr.at("step").is_null());
    if (step && step->settling == Settling::settles) {
        EXPECT_EQ(tr.at("step").at("settling"), "settles");
        // A settling step response ends at H(0): 1 / 1000 = 0.001 for low_pass and 1 / 1 = 1 for
        // notch.
        expect_figure(tr.at("step").at("steady_state"), step->steady_state, "1", "steady_state");
        EXPECT_EQ(tr.at("step").at("zero_steady_state"), step->zero_steady_state);
        // Reached by band_pass and high_pass, whose numerators end in 0, so that H(0) = 0. Rise
        // time and overshoot are measured against the final value, and with 0 there is nothing to
        // measure against.
        if (step->zero_steady_state) {
            // Figures relative to a steady state of 0 are not defined.
            EXPECT_TRUE(tr.at("step").at("rise_time").is_null());
            EXPECT_TRUE(tr.at("step").at("overshoot").is_null());
        } else {
            expect_figure(tr.at("step").at("rise_time"), step->rise_time_s, "s", "rise_time");
            expect_figure(tr.at("step").at("overshoot"), step->overshoot_percent, "%", "overshoot");
            expect_figure(tr.at("step").at("undershoot"), step->undershoot_percent, "%", "undershoot");
        }
    } else if (step) {
        EXPECT_NE(tr.at("step").at("settling"), "settles");
        // For a response that does not settle the key is absent, unlike the null used above for a
        // steady state of 0. A reader of the JSON has to check "settling" first.
        EXPECT_FALSE(tr.at("step").contains("rise_time"));
    }
    const ImpulseFigures impulse = impulse_figures(h);
    // Follows the same rule as the step: without settling there is no "peak" key at all.
    if (impulse.settling == Settling::settles) {
        expect_figure(tr.at("impulse").at("peak"), impulse.peak, "1", "impulse peak");
    } else {
        EXPECT_FALSE(tr.at("impulse").contains("peak"));
    }
    // Used further down for the poles, the zeros and the verdict.
    const StabilityFigures st = stability_figures(h);
    if (const auto pair = second_order_figures(h)) {
        expect_figure(tr.at("second_order").at("natural_frequency"), pair->natural_frequency_rad_s, "rad/s", "wn");
        expect_figure(tr.at("second_order").at("damping_ratio"), pair->damping_ratio, "1", "zeta");
    } else {
        EXPECT_TRUE(tr.at("second_order").is_null());
    }

    // The two null pointers stand for a recording and its filtered copy that do not exist, because
    // the report command is given only a filter. The text comparison at the end uses the same
    // values.
    const PerformanceFigures perf = performance_figures({h, c.rate, nullptr, nullptr, false});
    const Json& p = j.at("performance");
    expect_figure(p.at("max_gain"), perf.max_gain.gain_db, "dB", "max_gain");
    expect_figure(p.at("max_gain_frequency"), perf.max_gain.f_hz, "Hz", "max_gain_frequency");
    expect_figure(p.at("min_gain"), perf.min_gain.gain_db, "dB", "min_gain");
    expect_figure(p.at("min_gain_frequency"), perf.min_gain.f_hz, "Hz", "min_gain_frequency");
    EXPECT_TRUE(p.at("signal").is_null()) << "no recording, no signal figures";

    const Json& poles = j.at("stability").at("poles");
    EXPECT_EQ(poles.at("unit"), "rad/s");
    // Stops here when the counts differ, since the loop indexes both lists with the same k.
    ASSERT_EQ(poles.at("values").size(), st.poles.size());
    for (std::size_t k = 0; k < st.poles.size(); ++k) {
        // Compared place by place, so the JSON must also keep the core's order of the poles.
        EXPECT_EQ(poles.at("values")[k].at("re").get<double>(), st.poles[k].real());
        EXPECT_EQ(poles.at("values")[k].at("im").get<double>(), st.poles[k].imag());
    }
    // For the zeros just the count is compared, not their values.
    EXPECT_EQ(j.at("stability").at("zeros").at("values").size(), st.zeros.size());
    EXPECT_EQ(j.at("stability").at("verdict"), stability_key(st.stability));
    const FilterType type = identify_filter_type(h, c.rate);
    EXPECT_EQ(j.at("identification").at("type"), filter_type_key(type));
    EXPECT_EQ(j.at("identification").at("name"), filter_type_name(type));

    // The text is the report the analysis tab shows for H before a recording
    // has been filtered.
    const CliRun text = run({"report", "--num", c.num, "--den", c.den, "--rate", std::to_string(c.rate),
                             "--design-freq", c.design_freq});
    ASSERT_EQ(text.status, 0) << text.err;
    // This run gives no "--format", so it also shows that text is the default.
    EXPECT_EQ(text.out, build_report({h, c.rate, nullptr, nullptr, false}));
}

// The name becomes part of the test's name, so a new case needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Filters, CliReportCases, ::testing::ValuesIn(filter_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Pins fixed words for three filters. The cases above take their expected values from the core, so
// a wrong verdict there would agree with itself; here it would not.
TEST_F(CliReportJson, TheVerdictsOfTheCasesAreTheExpectedOnes)
{
    // Returns a value, so it has to use EXPECT: the ASSERT macros work only in functions that
    // return void.
    const auto verdicts = [&](const char* num, const char* den) {
        const CliRun r = run({"report", "--num", num, "--den", den, "--rate", "8000", "--format", "json"});
        EXPECT_EQ(r.status, 0) << r.err;
        const Json j = Json::parse(r.out);
        return j.at("stability").at("verdict").get<std::string>() + " " +
               j.at("identification").at("type").get<std::string>();
    };
    EXPECT_EQ(verdicts("[1]", "[1, 1000]"), "stable low_pass");
    EXPECT_EQ(verdicts("[1, 0]", "[1, 0.1, 1]"), "stable band_pass");
    // The type is still named for an unstable filter: at s = 0 H is 1 / 5, and it falls to 0 at
    // high frequencies, which is the shape of a low-pass.
    EXPECT_EQ(verdicts("[1]", "[1, -2, 5]"), "unstable low_pass");
}

TEST_F(CliReportJson, RefusalsAndTheirExitStatus)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool with_code;
        int status;
        // Only the start of the message is fixed; what follows it may change freely.
        const char* err_starts;
    };
    // A valid filter, H = 1 / (s + 1), so that a refusal built on it can come only from the extra
    // arguments.
    const std::vector<std::string> h = {"--num", "[1]", "--den", "[1, 1]"};
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"report"};
        args.insert(args.end(), h.begin(), h.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Status 1 means that the command line was understood but its content was refused; status 2
    // means that the command line itself does not fit. In the wrong-code case the right code is in
    // the environment as well, so the refusal shows that the option goes before the variable. The
    // design frequency 4000 is exactly 8000 / 2, so the limit itself is already out of range.
    const Case cases[] = {
        {"no access code", with({"--rate", "8000"}), false, 1, "The report needs the access code"},
        {"wrong access code", with({"--rate", "8000", "--access-code", "000000"}), true, 1, "Incorrect access code"},
        {"bad coefficients", {"report", "--num", "[1, x]", "--den", "[1, 1]", "--rate", "8000"}, true, 1,
         "Invalid filter: Invalid coefficient format"},
        {"zero denominator", {"report", "--num", "1", "--den", "[0, 0]", "--rate", "8000"}, true, 1,
         "Invalid filter: Denominator cannot be all zeros"},
        {"design frequency beyond half the rate", with({"--rate", "8000", "--design-freq", "4000"}), true, 1,
         "Invalid filter: "},
        {"no rate", with({}), true, 2, "sorvane-cli: missing --rate"},
        {"rate not whole", with({"--rate", "44.1k"}), true, 2, "sorvane-cli: --rate needs a whole number"},
        {"rate zero", with({"--rate", "0"}), true, 2, "sorvane-cli: --rate needs a whole number"},
        {"unknown format", with({"--rate", "8000", "--format", "xml"}), true, 2,
         "sorvane-cli: --format must be text or json"},
        {"no den", {"report", "--num", "1", "--rate", "8000"}, true, 2, "sorvane-cli: both --num and --den"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args, "", c.with_code);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err_starts)) << c.name << ": " << r.err;
        // A refused report must leave standard output empty, so that a script reading it never
        // takes an error for a report.
        EXPECT_EQ(r.out, "") << c.name;
    }
}

}  // namespace
}  // namespace sorvane
