/*
 * Checks the analysis report in three ways: against tables computed by reference scripts, against
 * literal texts, and against itself under different settings. The loaders turn each table into
 * rows, which either become parameterized cases or are walked in one loop. For the first table the
 * printed lines are matched against patterns; for the others the figures are compared as numbers,
 * before they are formatted. A run over the last table also builds the full text and its JSON twin
 * for each filter. The tests at the end take small filters with known closed forms and fix the
 * wording, including what stands in for a figure that does not exist.
 */
#include "dsp/report.h"

#include "base/error.h"
#include "dsp/report_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace sorvane {
namespace {

// ---------------------------------------------------------------------------
// Figures against tests/data/report_reference.txt
// (tools/make_report_reference.py, numpy/scipy).

struct Expectation {
    std::string kind;  // line, absent, prefix
    // For a line this is a pattern for a whole report line, with fields in braces. For prefix and
    // absent it is plain text compared with the beginning of the lines.
    std::string text;
};

struct ReportCase {
    std::string name;
    AnalogFilter filter;
    int sample_rate = 0;
    // The word none loads no audio, both loads the original and the filtered signal, and other
    // words load the original alone.
    std::string signals;
    bool has_noise = false;
    std::vector<Expectation> expected;
};

std::vector<double> numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> out;
    std::string word;
    while (in >> word)
        out.push_back(std::strtod(word.c_str(), nullptr));
    return out;
}

std::vector<ReportCase> load_cases()
{
    // The macro has to expand to a string literal, as it is joined to the file name at compile
    // time. If the file cannot be opened the loop does not run and the table is empty.
    std::ifstream in(SORVANE_TEST_DATA_DIR "/report_reference.txt");
    std::vector<ReportCase> out;
    ReportCase current;
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        // A line that is a single word, such as end, has no blank; its key is then the whole line
        // and the rest is empty.
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        // A record is collected in current and handed over at its end line, which also resets it
        // for the next one. A key not named in this chain becomes the kind of an expectation, so
        // nothing is skipped, blank lines included, and a record without its end line is not
        // returned.
        if (key == "case") current.name = rest;
        else if (key == "num") current.filter.num = numbers(rest);
        else if (key == "den") current.filter.den = numbers(rest);
        else if (key == "rate") current.sample_rate = std::atoi(rest.c_str());
        else if (key == "signals") current.signals = rest;
        else if (key == "noise") current.has_noise = rest == "1";
        else if (key == "end") out.push_back(std::exchange(current, {}));
        else current.expected.push_back({key, rest});
    }
    return out;
}

// The test signals of the reference script, built the same way.
std::pair<SampleBuffer, SampleBuffer> test_signals(int sample_rate)
{
    // At 44100 Hz this is 0.1 s, which holds 44 full periods of the 440 Hz tone and 300 of the
    // 3000 Hz tone.
    constexpr std::size_t length = 4410;
    const double two_pi = 2.0 * std::numbers::pi;
    const auto rate = static_cast<double>(sample_rate);
    Samples original(length);
    Samples filtered(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto n = static_cast<double>(i);
        original[i] = static_cast<float>(0.5 * std::sin(two_pi * 440.0 * n / rate) +
                                         0.3 * std::sin(two_pi * 3000.0 * n / rate));
        // The filtered signal has lost the upper tone and carries the lower one at 0.4 with a
        // phase lead of 0.3 rad. The mean square falls from about 0.17 to 0.08, so energy and
        // correlation figures differ clearly from 1. A change to any of these numbers has to be
        // made in the reference script too.
        filtered[i] = static_cast<float>(0.4 * std::sin(two_pi * 440.0 * n / rate + 0.3));
    }
    return {make_buffer(std::move(original)), make_buffer(std::move(filtered))};
}

// A time as time_text prints it at `text`: the number, a blank and its
// unit. Gives the time in seconds and half a unit of its last printed digit
// in seconds, and moves `text` past it; nullopt when no time is there.
std::optional<std::pair<double, double>> read_time(const char*& text)
{
    char* end = nullptr;
    // strtod leaves end at the first character after the number. When nothing was converted end
    // equals text, and the function returns without moving the caller's pointer.
    const double printed = std::strtod(text, &end);
    if (end == text || *end != ' ')
        return std::nullopt;
    const char* point = std::find(text, static_cast<const char*>(end), '.');
    // The number of decimals gives the printed precision: "12.50 ms" has two, so its half unit is
    // 0.005 ms, or 5e-6 s. A number without a point is taken as precise to half of one whole unit.
    const int decimals = point == end ? 0 : static_cast<int>(end - point - 1);
    const std::string rest(end + 1);
    for (const auto& [unit, scale] : {std::pair{"ms", 1e-3}, std::pair{"µs", 1e-6}, std::pair{"ns", 1e-9},
                                      std::pair{"s", 1.0}}) {
        if (rest.rfind(unit, 0) == 0) {
            // Advances by the length of the unit in bytes, as the caller goes on comparing bytes;
            // the micro sign takes up two of them in UTF-8.
            text = end + 1 + std::string(unit).size();
            return std::pair{printed * scale, 0.5 * std::pow(10.0, -decimals) * scale};
        }
    }
    return std::nullopt;
}

// Does a report line match an expected line? Literal text must be equal;
// each {value:d} field must be a printed number within half a unit of its
// last digit of value, and each {value:t} a time with its unit, within half
// a unit of its last digit.
bool matches(const std::string& actual, const std::string& pattern)
{
    // Two positions move through the strings together, a in the report line and p in the pattern.
    // Outside the braces both advance by one byte for each equal byte; at a field, a jumps over
    // the printed number and p over the closing brace.
    std::size_t a = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        if (pattern[p] != '{') {
            if (a >= actual.size() || actual[a] != pattern[p])
                return false;
            ++a;
            ++p;
            continue;
        }
        // A field is taken to be well formed, with a colon and a closing brace. The text after the
        // colon is either t or the number of decimals.
        const std::size_t colon = pattern.find(':', p);
        const std::size_t close = pattern.find('}', p);
        const double expected = std::strtod(pattern.c_str() + p + 1, nullptr);
        if (pattern[colon + 1] == 't') {
            const char* text = actual.c_str() + a;
            const auto time = read_time(text);
            // Written as a negated "less or equal" so that a NaN on either side counts as a
            // mismatch. The small extra terms absorb rounding in the decimal texts, for values
            // that lie exactly half a unit away.
            if (!time || !(std::abs(time->first - expected) <= time->second * (1.0 + 1e-9) + 1e-9 * std::abs(expected)))
                return false;
            a = static_cast<std::size_t>(text - actual.c_str());
            p = close + 1;
            continue;
        }
        const int decimals = std::atoi(pattern.c_str() + colon + 1);
        char* end = nullptr;
        const double printed = std::strtod(actual.c_str() + a, &end);
        // Nothing was converted, either because other text stands here or because the line has
        // already ended.
        if (end == actual.c_str() + a)
            return false;
        // Here the precision comes from the pattern and not from the printed text, unlike for
        // times. For example {12.346:2} accepts 12.35, which is 0.004 away with 0.005 allowed, and
        // rejects 12.36.
        const double half_unit = 0.5 * std::pow(10.0, -decimals);
        if (!(std::abs(printed - expected) <= half_unit * (1.0 + 1e-9) + 1e-9 * std::abs(expected)))
            return false;
        a = static_cast<std::size_t>(end - actual.c_str());
        p = close + 1;
    }
    // The pattern has to cover the line to its end, so extra text after the last field is a
    // mismatch.
    return a == actual.size();
}

// Blank lines are kept as empty strings, while the newline that ends the text adds no further
// entry.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReportReference : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportReference, EveryFigureAgreesWithScipyToItsPrintedPrecision)
{
    const ReportCase& c = GetParam();
    // The input begins without audio; the buffers are attached below as the case asks, so the
    // sections on the signals can be checked with and without them.
    ReportInput input{c.filter, c.sample_rate, nullptr, nullptr, c.has_noise};
    const auto [original, filtered] = test_signals(c.sample_rate);
    if (c.signals != "none")
        input.original_audio = original;
    if (c.signals == "both")
        input.filtered_audio = filtered;
    const std::string report = build_report(input);
    const std::vector<std::string> lines = lines_of(report);
    // A report cut down to an error message is much shorter than this. It stops the test here with
    // the text shown, before each expectation fails on its own.
    ASSERT_GT(lines.size(), 50u) << report;
    for (const Expectation& e : c.expected) {
        if (e.kind == "line") {
            // An expected line may stand anywhere in the report, and the order is not checked
            // here.
            const bool found = std::any_of(lines.begin(), lines.end(),
                                           [&](const std::string& l) { return matches(l, e.text); });
            if (!found) {
                // Show the report line with the same opening words.
                const std::string head = e.text.substr(0, std::min<std::size_t>(e.text.find('{'), 24));
                std::string near = "(none)";
                // Lines that share up to 24 bytes of the literal opening are candidates, and the
                // last of them is shown, as the loop does not stop at the first.
                for (const auto& l : lines)
                    if (l.rfind(head, 0) == 0)
                        near = l;
                ADD_FAILURE() << "expected: " << e.text << "\n  report: " << near;
            }
        } else {
            const bool present = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.rfind(e.text, 0) == 0;
            });
            // One check serves both remaining kinds: a prefix must be found and an absent text
            // must not.
            EXPECT_EQ(present, e.kind == "prefix") << e.kind << ": " << e.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReportReference, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<ReportCase>& case_info) {
                             // The name comes straight from the reference file, so each case there
                             // needs a unique name of letters, digits and underscores.
                             return case_info.param.name;
                         });

// Makes a missing or empty reference file fail with a message that names it, and catches a case
// that carries no expectations and would therefore check nothing.
TEST(ReportReference, TableIsLoaded)
{
    const auto cases = load_cases();
    ASSERT_FALSE(cases.empty()) << "missing tests/data/report_reference.txt";
    for (const auto& c : cases)
        EXPECT_FALSE(c.expected.empty()) << c.name;
}

// ---------------------------------------------------------------------------
// The figures as numbers against tests/data/analysis_figures_reference.txt
// (the same script): one case per row. Times within 0.1 % of the
// continuous-time instants, the rest as computed.

struct FiguresCase {
    std::string name;
    AnalogFilter filter;
    int sample_rate = 0;
    std::map<std::string, std::string> value;  // column -> text, "-" when absent
};

void PrintTo(const FiguresCase& c, std::ostream* out)
{
    *out << c.name;
}

// Splits at commas without blanks, as a blank separates the columns of a row: "1,0.1,1" gives
// three coefficients.
std::vector<double> comma_numbers(const std::string& text)
{
    std::vector<double> out;
    std::istringstream in(text);
    std::string word;
    while (std::getline(in, word, ','))
        out.push_back(std::strtod(word.c_str(), nullptr));
    return out;
}

std::vector<FiguresCase> load_figure_cases()
{
    std::ifstream in(SORVANE_TEST_DATA_DIR "/analysis_figures_reference.txt");
    std::vector<std::string> columns;
    std::vector<FiguresCase> out;
    std::string line;
    while (std::getline(in, line)) {
        // The header line names the columns, and the number 8 is the length of "Columns:". It has
        // to stand above the first row, as the rows are read with the column names known by then.
        if (line.rfind("# figure", 0) == 0) {
            std::istringstream header(line.substr(line.find("Columns:") + 8));
            for (std::string word; header >> word;)
                columns.push_back(word);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        FiguresCase c;
        // Fields are assigned to columns by position alone, so a value must not contain a blank. A
        // row that is too short leaves its last columns as empty strings.
        for (const std::string& column : columns)
            fields >> c.value[column];
        c.name = c.value["name"];
        c.filter = {comma_numbers(c.value["num"]), comma_numbers(c.value["den"])};
        c.sample_rate = std::atoi(c.value["rate"].c_str());
        out.push_back(c);
    }
    return out;
}

class FiguresReference : public testing::TestWithParam<FiguresCase> {};

TEST_P(FiguresReference, FiguresAgreeWithScipy)
{
    const FiguresCase& c = GetParam();
    // Turns the table's "-" into an empty optional, so that the absence of a figure is compared
    // like its value. The lookup with at() throws on a column the file does not have.
    const auto expected = [&](const std::string& column) -> std::optional<double> {
        const std::string& text = c.value.at(column);
        if (text == "-")
            return std::nullopt;
        return std::strtod(text.c_str(), nullptr);
    };
    // Presence is compared before the value. The ASSERT leaves only this lambda, so the figures
    // after it are still checked. The absolute 1e-12 lets a time of zero agree, where the relative
    // part of the bound is zero.
    const auto near_time = [](std::optional<double> want, std::optional<double> got, const char* what) {
        ASSERT_EQ(want.has_value(), got.has_value()) << what;
        if (want) {
            EXPECT_NEAR(*got, *want, 1e-3 * std::abs(*want) + 1e-12) << what;
        }
    };

    // The type and the order are statements of the table below
    // (ReportStatements), checked there for every filter.
    const std::optional<StepFigures> step = step_figures(c.filter);
    ASSERT_TRUE(step);
    // Indexed by the value of the enumeration, so the words must stand in the order in which
    // Settling lists its values.
    const char* settlings[] = {"settles", "oscillates", "ramps", "grows"};
    const std::string settling = settlings[static_cast<int>(step->settling)];
    EXPECT_EQ(settling, c.value.at("settling"));
    const ImpulseFigures impulse = impulse_figures(c.filter);
    // Step and impulse figures each carry a verdict on how the response ends, and the two must not
    // contradict each other for the same filter.
    EXPECT_EQ(impulse.settling, step->settling);
    // Only a response that settles has a steady state and a decay to compare; for the others the
    // verdict above is the whole check.
    if (step->settling == Settling::settles) {
        EXPECT_NEAR(step->steady_state, *expected("steady_state"), 1e-12);
        EXPECT_EQ(step->zero_steady_state, *expected("zero_steady_state") == 1.0);
        // Rise time, settling time and overshoot are relative to the final value, so they are
        // compared only where that value is not zero.
        if (!step->zero_steady_state) {
            near_time(expected("rise_time"), step->rise_time_s, "rise time");
            near_time(expected("settling_time"), step->settling_time_s, "settling time");
            EXPECT_NEAR(step->overshoot_percent, *expected("overshoot"), 1e-3 * *expected("overshoot") + 1e-9);
        }
        EXPECT_NEAR(impulse.peak, *expected("impulse_peak"), 1e-6 * *expected("impulse_peak"));
        near_time(expected("decay_time"), impulse.decay_time_s, "decay time");
    }
    const std::optional<SecondOrderFigures> pair = second_order_figures(c.filter);
    const std::optional<double> zeta = expected("damping_ratio");
    // The filters for which the reference gives no damping ratio must give no second-order figures
    // either.
    ASSERT_EQ(pair.has_value(), zeta.has_value());
    if (zeta) {
        EXPECT_NEAR(pair->damping_ratio, *zeta, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FiguresReference, testing::ValuesIn(load_figure_cases()),
                         [](const testing::TestParamInfo<FiguresCase>& param) { return param.param.name; });

// The count is a lower bound, so rows can be added freely, while a file that is missing or cut
// short fails with its name in the message.
TEST(FiguresReference, TableIsLoaded)
{
    EXPECT_GE(load_figure_cases().size(), 10u) << "missing tests/data/analysis_figures_reference.txt";
}

// ---------------------------------------------------------------------------
// What the report states about each filter of a table of textbook filters,
// against tests/data/report_statements_reference.txt
// (tools/make_report_statements.py: numpy/scipy and closed forms). One row
// per filter, each statement a number or a word; the test names the first
// row and field that disagree.

struct StatementRow {
    // The position in the reference file, with comments and blank lines counted, so that a failure
    // message leads straight to the row.
    std::size_t line = 0;
    std::map<std::string, std::string> value;  // column -> text, "-" when absent
};

std::vector<StatementRow> load_statement_rows()
{
    std::ifstream in(SORVANE_TEST_DATA_DIR "/report_statements_reference.txt");
    std::vector<std::string> columns;
    std::vector<StatementRow> out;
    std::string line;
    // The count goes up for each line read, also for those skipped by continue, because it is part
    // of the loop header.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.rfind("# statement", 0) == 0 || line.find("Columns:") != std::string::npos) {
            std::istringstream header(line.substr(line.find("Columns:") + 8));
            for (std::string word; header >> word;)
                columns.push_back(word);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        StatementRow row;
        row.line = number;
        // Column names come from the header and values follow by position, so the table's columns
        // can be reordered as long as header and rows agree.
        for (const std::string& column : columns)
            fields >> row.value[column];
        out.push_back(row);
    }
    return out;
}

// Seventeen significant digits are enough to bring a double back unchanged, so writing the figure
// as text adds no error to the comparison. An infinite value is written as inf.
std::string number_text(std::optional<double> v)
{
    if (!v)
        return "-";
    std::ostringstream out;
    out.precision(17);
    out << *v;
    return out.str();
}

// The program's statements for one filter, as the table writes them.
std::map<std::string, std::string> statements_of(const AnalogFilter& h, int rate)
{
    std::map<std::string, std::string> got;
    const ResponseFeatures f = response_features(h, rate);
    got["type"] = filter_type_key(f.type);
    got["order"] = std::to_string(f.order);
    // Several corners share one field, joined by semicolons: corners at 40 and 60 Hz become
    // "40;60", which agrees() takes apart again.
    std::string corners;
    for (const double c : f.corners_hz)
        corners += (corners.empty() ? "" : ";") + number_text(c);
    got["corners"] = corners.empty() ? "-" : corners;
    got["peak_f"] = number_text(f.peak ? std::optional(f.peak->f_hz) : std::nullopt);
    got["peak_db"] = number_text(f.peak ? std::optional(f.peak->gain_db) : std::nullopt);
    got["q"] = number_text(f.quality_factor);
    got["notch_f"] = number_text(f.notch ? std::optional(f.notch->f_hz) : std::nullopt);
    got["notch_db"] = number_text(f.notch ? std::optional(f.notch->gain_db) : std::nullopt);
    got["ripple"] = number_text(f.ripple_db);
    // This array, like the ones for phase, settling and damping below, is indexed by an
    // enumeration's value and has to follow that enumeration's order.
    const char* grades[] = {"excellent", "good", "acceptable", "poor"};
    got["flatness"] = f.flatness ? grades[static_cast<int>(*f.flatness)] : "-";
    got["shape"] = number_text(f.shape_factor);
    got["gd_dc"] = number_text(f.dc_delay_s);
    got["gd_max"] = number_text(f.max_delay_s);
    got["gd_var"] = number_text(f.delay_variation_percent);
    const char* phase[] = {"excellent", "good", "poor"};
    got["linearity"] = f.linearity ? phase[static_cast<int>(*f.linearity)] : "-";
    const char* settling[] = {"settles", "oscillates", "ramps", "grows"};
    got["settling"] = settling[static_cast<int>(settling_of(h))];
    const std::optional<SecondOrderFigures> pair = second_order_figures(h);
    got["zeta"] = number_text(pair ? std::optional(pair->damping_ratio) : std::nullopt);
    const char* damping[] = {"undamped", "underdamped", "critically_damped", "overdamped", "unstable"};
    got["damping"] = pair ? damping[static_cast<int>(pair->damping)] : "-";
    // The step fields are set to "-" first, so that each key exists when the test looks it up with
    // at(), whichever of the conditions below fails.
    for (const char* key : {"steady", "initial", "overshoot", "undershoot", "rise"})
        got[key] = "-";
    const std::vector<double> den = without_leading_zeros(h.den);
    // A constant gain has a denominator of one coefficient, and H = 0 has a numerator with nothing
    // left after trimming. For both the step figures are not asked for, and the fields stay "-".
    if (den.size() > 1 && !without_leading_zeros(h.num).empty()) {
        const std::optional<StepFigures> step = step_figures(h);
        if (step && step->settling == Settling::settles) {
            got["steady"] = number_text(step->steady_state);
            got["initial"] = number_text(step->initial_value);
            // With a final value of zero only the steady and the initial value are stated; the
            // other three are measured against the final value.
            if (!step->zero_steady_state) {
                got["overshoot"] = number_text(step->overshoot_percent);
                got["undershoot"] = number_text(step->undershoot_percent);
                got["rise"] = number_text(step->rise_time_s);
            }
        }
    }
    return got;
}

// Does a stated number agree with the reference? Words and absence must
// match exactly; frequencies, gains and delays found on H agree to 1e-6
// relative, the time figures (refined on a sampled response) to 1e-3.
bool agrees(const std::string& field, const std::string& want, const std::string& got)
{
    // Identical texts end the comparison here, which includes "-" on both sides. After this line a
    // single "-" means that one side has a figure and the other has none.
    if (want == got)
        return true;
    if (want == "-" || got == "-")
        return false;
    const bool list = field == "corners";
    std::vector<double> a, b;
    for (const auto& [text, into] : {std::pair{want, &a}, std::pair{got, &b}}) {
        std::istringstream in(text);
        for (std::string word; std::getline(in, word, list ? ';' : ' ');)
            into->push_back(std::strtod(word.c_str(), nullptr));
    }
    // Lists must have the same length before they are compared entry by entry, so a missing or an
    // additional corner is a mismatch.
    if (a.size() != b.size() || a.empty())
        return false;
    const bool time = field == "overshoot" || field == "undershoot" || field == "rise";
    const bool percent = field == "gd_var";
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The difference of two infinities is a NaN, which would fail the tolerance test below.
        // Infinite values are therefore compared directly and must have the same sign.
        if (std::isinf(a[i]) || std::isinf(b[i])) {
            if (a[i] != b[i])
                return false;
            continue;
        }
        // The relative part is taken from the reference value a. For an overshoot of 20 % the
        // bound is 20 · 1e-3 + 1e-4 = 0.0201, while a corner at 1000 Hz may be off by 1e-3 Hz.
        const double relative = time ? 1e-3 : percent ? 1e-4 : 1e-6;
        // The absolute part matters where the reference is at or near zero. Levels in decibels get
        // 1e-6, because 0 dB is an ordinary value there and a purely relative bound would allow no
        // difference at all.
        const double absolute = time ? 1e-4 : field == "ripple" || field == "peak_db" || field == "notch_db"
                                                  ? 1e-6
                                                  : 1e-12;
        if (!(std::abs(a[i] - b[i]) <= relative * std::abs(a[i]) + absolute))
            return false;
    }
    return true;
}

TEST(ReportStatements, EveryStatementOfEveryFilterAgreesWithTheReference)
{
    const std::vector<StatementRow> rows = load_statement_rows();
    ASSERT_GE(rows.size(), 40u) << "missing tests/data/report_statements_reference.txt";
    // The fields are checked in this order, and the first mismatch ends the test, so the message
    // names the leftmost field that disagrees.
    const char* fields[] = {"type", "order", "corners", "peak_f", "peak_db", "q", "notch_f", "notch_db",
                            "ripple", "flatness", "shape", "gd_dc", "gd_max", "gd_var", "linearity",
                            "settling", "zeta", "damping", "steady", "initial", "overshoot",
                            "undershoot", "rise"};
    for (const StatementRow& row : rows) {
        const std::map<std::string, std::string>& want = row.value;
        const AnalogFilter h{comma_numbers(want.at("num")), comma_numbers(want.at("den"))};
        const std::map<std::string, std::string> got = statements_of(h, std::atoi(want.at("rate").c_str()));
        for (const char* field : fields) {
            ASSERT_TRUE(agrees(field, want.at(field), got.at(field)))
                << "first bad row: " << want.at("name") << " (line " << row.line << "), field " << field
                << ": the reference states " << want.at(field) << ", the program " << got.at(field);
        }
    }
}

// The whole report, text and JSON, of every filter of the table, with and
// without a recording: every section is there, no block fell back to its
// error line, and no sentence holds a number a reader would stumble on (a
// negative zero, a NaN, a time in bare seconds with six decimals). The JSON
// names the same type and order as the table. Under AddressSanitizer this
// is the run of the whole report over the table.
TEST(ReportStatements, WholeReportOfEveryFilterIsCompleteAndReadable)
{
    const std::vector<StatementRow> rows = load_statement_rows();
    ASSERT_GE(rows.size(), 40u) << "missing tests/data/report_statements_reference.txt";
    const char* headings[] = {"📋 TRANSFER FUNCTION REPRESENTATION:", "🎯 1. FREQUENCY RESPONSE CHARACTERISTICS:",
                              "Group Delay Analysis:", "⏱️  2. TIME DOMAIN ANALYSIS:",
                              "📊 3. PERFORMANCE METRICS:", "Quality Assessment:", "🔍 STABILITY ANALYSIS:",
                              "🎓 4. EDUCATIONAL ENHANCEMENTS:", "💻 IMPLEMENTATION CODE:"};
    // A number that prints as zero with a minus sign: "-0", "-0.0", "-0.00 dB".
    const std::regex negative_zero(R"((^|[^0-9.])-0(\.0+)?($|[^0-9.]))");
    // Written with word boundaries, so that letters "nan" inside a longer word do not count.
    const std::regex not_a_number(R"(\bnan\b)");
    // Matches a time such as "0.001234 s" or "0.001234 seconds". The boundary at the end keeps
    // other words that begin with s from matching.
    const std::regex bare_seconds(R"([0-9]\.[0-9]{6} s(econds)?\b)");
    for (const StatementRow& row : rows) {
        const std::map<std::string, std::string>& want = row.value;
        const AnalogFilter h{comma_numbers(want.at("num")), comma_numbers(want.at("den"))};
        const int rate = std::atoi(want.at("rate").c_str());
        const auto [original, filtered] = test_signals(rate);
        // Each filter runs twice, without and with both signals; the noise flag follows the same
        // switch.
        for (const bool with_signals : {false, true}) {
            const ReportInput input{h, rate, with_signals ? original : nullptr, with_signals ? filtered : nullptr,
                                    with_signals};
            const std::string where = want.at("name") + (with_signals ? " with a recording" : "");
            const std::string text = build_report(input);
            std::size_t at = 0;
            for (const char* heading : headings) {
                // The search begins where the previous heading was found, so a heading that is
                // present but stands too early in the text counts as missing.
                at = text.find(heading, at);
                ASSERT_NE(at, std::string::npos) << where << ": no '" << heading << "' in order:\n" << text;
            }
            for (const std::string& line : lines_of(text)) {
                // Without its first letter the word is found as "Error" and as "error", at the
                // start of a line or within it.
                EXPECT_EQ(line.find("rror"), std::string::npos) << where << ": " << line;
                EXPECT_EQ(line.find("Could not"), std::string::npos) << where << ": " << line;
                EXPECT_FALSE(std::regex_search(line, not_a_number)) << where << ": " << line;
                // The coefficient lists and the code print the coefficients as typed.
                if (line.rfind("Numerator", 0) == 0 || line.rfind("Denominator", 0) == 0 ||
                    line.rfind("num = ", 0) == 0 || line.rfind("den = ", 0) == 0 || line.rfind("H = ", 0) == 0 ||
                    line.rfind("Poles:", 0) == 0 || line.rfind("Zeros:", 0) == 0)
                    continue;
                EXPECT_FALSE(std::regex_search(line, negative_zero)) << where << ": " << line;
                EXPECT_FALSE(std::regex_search(line, bare_seconds)) << where << ": " << line;
            }
            // The section on the signals must appear with a recording and be left out without one.
            EXPECT_EQ(text.find("Signal Processing Performance:") != std::string::npos, with_signals) << where;

            const nlohmann::json j = nlohmann::json::parse(report_json(input, 1.0));
            EXPECT_EQ(j.at("identification").at("type"), want.at("type")) << where;
            EXPECT_EQ(j.at("frequency_response").at("type"), want.at("type")) << where;
            // The order is a number in the JSON and text in the table, so both are converted to
            // double.
            EXPECT_EQ(j.at("frequency_response").at("order").at("value").get<double>(),
                      std::atof(want.at("order").c_str()))
                << where;
            EXPECT_EQ(j.at("performance").at("signal").is_null(), !with_signals) << where;
            // A block that could not be computed would carry an error entry, and its contents are
            // printed when that happens.
            for (const char* block : {"frequency_response", "time_response", "performance", "stability"})
                EXPECT_FALSE(j.at(block).contains("error")) << where << ": " << j.at(block).dump();
        }
    }
}

// ---------------------------------------------------------------------------
// Texts and layout.

TEST(FormatPolynomial, Table)
{
    // Coefficients run from the highest power down. A coefficient of 1 is left out in front of a
    // power of s but written as a constant term, and a minus sign becomes the operator between two
    // terms: {2, -1, 0} reads "2.000s^2 - s".
    const struct {
        std::vector<double> coeffs;
        const char* text;
    } cases[] = {
        {{1, 0, 1}, "s^2 + 1.000"},
        {{1, 0.1, 1}, "s^2 + 0.100s + 1.000"},
        {{1, 0}, "s"},
        {{1}, "1.000"},
        {{-1}, "-1.000"},
        {{-1, -2.5, 3}, "-s^2 - 2.500s + 3.000"},
        {{2, -1, 0}, "2.000s^2 - s"},
        {{0, 0}, "0"},
        {{2.5, 0, 0, 0}, "2.500s^3"},
        // The leading coefficient is always written: the degree shown is
        // the degree the roots and the filter use. Later tiny terms go.
        {{1e-11, 1, 1e-11}, "1e-11s^2 + s"},
        {{0, 0, 1, 1e-11}, "s"},
        {{0, 2e-12}, "2e-12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_polynomial(c.coeffs), c.text);
    // The variable is s unless another name is passed.
    EXPECT_EQ(format_polynomial({1, 2}, "z"), "z + 2.000");
}

TEST(FormatNumbers, CoefficientListsAndRoots)
{
    EXPECT_EQ(format_coefficients({1, 0.1, 1}), "[1.0, 0.1, 1.0]");
    // Whole numbers keep a ".0", and very small or large values change to an exponent of at least
    // two digits.
    EXPECT_EQ(format_coefficients({0.0, 1e-5, 2.5e16}), "[0.0, 1e-05, 2.5e+16]");
    EXPECT_EQ(format_roots({}), "[]");
    EXPECT_EQ(format_roots({{-1.0, 0.0}, {-2.5, 0.0}}), "[-1.0 -2.5]");
    // The tail left by rounding disappears from the printed value, so -0.04999999999999996 reads
    // -0.05. Roots are separated by a blank, not by a comma as the coefficients are.
    EXPECT_EQ(format_roots({{-0.04999999999999996, 0.998749217771909},
                            {-0.04999999999999996, -0.998749217771909}}),
              "[-0.05+0.99874922j -0.05-0.99874922j]");
    // A tiny real part is still printed as it is and not rounded to zero, which matters when a
    // root is nearly on the imaginary axis.
    EXPECT_EQ(format_roots({{-1e-12, 1.0}, {-1e-12, -1.0}}), "[-1e-12+1.0j -1e-12-1.0j]");
}

TEST(Report, PresetFrameHasEveryHeadingInOrderAndEndsWithTheCode)
{
    // The band-stop (s^2 + 1) / (s^2 + 0.1s + 1), without audio and without noise.
    ReportInput input{{{1, 0, 1}, {1, 0.1, 1}}, 44100, nullptr, nullptr, false};
    const std::string report = build_report(input);
    // Literal pieces of the report in their order. Text between two pieces may vary, but the
    // headings, rules and blank lines within a piece are fixed to the byte.
    const char* in_order[] = {
        "🎯 COMPREHENSIVE MATHEMATICAL ANALYSIS & FILTER CHARACTERIZATION\n"
        "===========================================================================\n",
        "\n📋 TRANSFER FUNCTION REPRESENTATION:\n---------------------------------------------\n",
        "Numerator coefficients:   [1.0, 0.0, 1.0]\nDenominator coefficients: [1.0, 0.1, 1.0]\n\n",
        "Mathematical Form: H(s) = (s^2 + 1.000) / (s^2 + 0.100s + 1.000)\n\n",
        "🎯 1. FREQUENCY RESPONSE CHARACTERISTICS:\n--------------------------------------------------\n"
        "Filter Class:\n  → Type: Band-Stop/Notch (|H| flat at 0.00 dB at DC, flat at 0.00 dB at high frequencies)\n"
        "  → Order: 2 (degree of the denominator)\n\nCorner Frequencies (-3dB points):\n",
        "\n\n⏱️  2. TIME DOMAIN ANALYSIS:\n----------------------------------------\nStep Response",
        "\n\n📊 3. PERFORMANCE METRICS:\n-----------------------------------\nFilter Effectiveness:\n",
        "\n\n🔍 STABILITY ANALYSIS:\n-------------------------\n"
        "Poles: [-0.05+0.99874922j -0.05-0.99874922j]\nZeros: [0.0+1.0j 0.0-1.0j]\n\n"
        "✅ SYSTEM IS STABLE\n   → All poles in left half-plane (Re < 0)\n"
        "   → Filter output will remain bounded\n\n"
        "🎓 4. EDUCATIONAL ENHANCEMENTS:\n----------------------------------------\n"
        "Filter Identification & Design Guidelines:\n  → Detected filter type: Band-Stop/Notch\n"
        "  → Characteristics: Blocks specific frequency range\n",
        "\n\nCommon Design Mistakes to Avoid:\n",
        "  → Poor scaling: Coefficients that cause numerical problems\n\n"
        "💻 IMPLEMENTATION CODE:\n------------------------------\nMATLAB Implementation:\n"
        "num = [1.0, 0.0, 1.0];\nden = [1.0, 0.1, 1.0];\nH = tf(num, den);\n"
        "bode(H); step(H); impulse(H);\n\nPython Implementation:\nfrom scipy import signal\n"
        "import matplotlib.pyplot as plt\n"
        "H = signal.TransferFunction([1.0, 0.0, 1.0], [1.0, 0.1, 1.0])\n"
        "w, h = signal.freqresp(H)\nt, y = signal.step(H)\n",
    };
    std::size_t pos = 0;
    for (const char* piece : in_order) {
        const std::size_t found = report.find(piece, pos);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << pos << ":\n" << piece;
        // Continues behind the piece just found, so pieces can neither overlap nor trade places.
        // After the last one pos must be the length of the report, which shows that nothing
        // follows the code.
        pos = found + std::string(piece).size();
    }
    EXPECT_EQ(pos, report.size()) << "text after the code";
    EXPECT_EQ(report.rfind("🎯 COMPREHENSIVE", 0), 0u);
}

// A coarser time grid runs the same analysis on fewer samples: the same
// report line for line, with only the time figures rougher; the frequency
// figures, exact from the roots, are the same.
TEST(Report, CoarseGridsGiveTheSameReportWithRougherFigures)
{
    const double w = 2.0 * std::numbers::pi * 100.0;
    // A low-pass at 100 Hz with a damping ratio of 0.6, so it overshoots a little and then
    // settles, and the time figures exist on both grids.
    ReportInput input{{{w * w}, {1.0, 1.2 * w, w * w}}, 8000, nullptr, nullptr, false};
    const std::string fine = build_report(input);
    // Only the grid for the time responses is made coarser; the frequency figures must not depend
    // on it, as the section comparison below confirms.
    input.grids = ReportGrids{.time = {.min_samples = 100, .max_samples = 1000, .max_refinements = 2}};
    const std::string coarse = build_report(input);
    // Each line with its numbers blanked out.
    const auto shape = [](const std::string& text) {
        std::string out;
        bool in_number = false;
        // Each run of digits and points becomes a single #, so "12.50 ms" and "9.8 ms" both turn
        // into "# ms". Signs, units and words remain, which means that a figure changing its unit
        // would still show up.
        for (char c : text) {
            const bool digit = (c >= '0' && c <= '9') || c == '.';
            if (!digit || !in_number)
                out += digit ? '#' : c;
            in_number = digit;
        }
        return out;
    };
    EXPECT_EQ(shape(coarse), shape(fine));
    EXPECT_NE(coarse, fine);  // the time figures do come from the coarser grid
    // Cuts out section 1, from its heading to the clock symbol that opens section 2.
    const auto section = [](const std::string& text) {
        return text.substr(text.find("🎯 1."), text.find("⏱️") - text.find("🎯 1."));
    };
    EXPECT_EQ(section(coarse), section(fine));
    EXPECT_NE(coarse.find("  → Detected filter type: Low-Pass\n"), std::string::npos);
    // A curve needs more than one point.
    EXPECT_THROW((void)analysis_curve(input.filter, 8000, 1), Error);
}

TEST(Report, EmptyCoefficientsGiveTheErrorReport)
{
    // The numerator has no coefficients at all. In contrast to a block that fails on its own, this
    // replaces the entire report, so not even the code section is printed.
    const std::string report = build_report({{{}, {1.0}}, 44100, nullptr, nullptr, false});
    EXPECT_EQ(report.rfind("❌ COMPREHENSIVE ANALYSIS ERROR: ", 0), 0u);
    EXPECT_NE(report.find("\n\nPlease check your transfer function coefficients.\n\n"
                          "TROUBLESHOOTING TIPS:\n"
                          "• Valid format: [1, 2, 3] for polynomial coefficients\n"
                          "• Example: num=[1], den=[1, 1] represents H(s) = 1/(s+1)\n"
                          "• Ensure denominator is not all zeros\n"
                          "• Try the preset filters first to verify functionality\n"),
              std::string::npos);
    EXPECT_EQ(report.find("IMPLEMENTATION"), std::string::npos);
}

TEST(Report, FailedFrequencyResponseLeavesOnlyItsErrorLineInSectionOne)
{
    // No sample rate: no analysis grid. Sections 2 and 4, stability and code remain.
    const std::string report = build_report({{{1}, {1, 1}}, 0, nullptr, nullptr, false});
    EXPECT_NE(report.find("--------------------------------------------------\n"
                          "Could not calculate frequency response: "),
              std::string::npos);
    EXPECT_EQ(report.find("Corner Frequencies"), std::string::npos);
    // The group delay belongs to the same section and disappears together with the response.
    EXPECT_EQ(report.find("Group Delay Analysis"), std::string::npos);
    // The step response is worked out from H(s) alone and needs no sample rate, so section 2 is
    // still complete.
    EXPECT_NE(report.find("Step Response Characteristics:"), std::string::npos);
    EXPECT_NE(report.find("Error calculating performance metrics: "), std::string::npos);
    EXPECT_NE(report.find("✅ SYSTEM IS STABLE"), std::string::npos);
    // The educational section names the type of the filter, which is judged at the sample rate, so
    // it reports the missing rate in its own error line.
    EXPECT_NE(report.find("Error generating educational content: no sample rate is set"), std::string::npos);
    EXPECT_NE(report.find("t, y = signal.step(H)\n"), std::string::npos);
}

TEST(Report, ImproperHPrintsTimeErrorAndKeepsTheRest)
{
    // The numerator has degree 2 and the denominator degree 1, so the step response would contain
    // an impulse.
    const std::string body = analyze_time_domain({{1, 2, 1}, {1, 1}});
    EXPECT_EQ(body.rfind("Error in time domain analysis: H(s) is improper", 0), 0u) << body;
    // The error text has to end with the same blank line as a normal section, or the next heading
    // would stick to it.
    EXPECT_EQ(body.substr(body.size() - 2), "\n\n");
}

TEST(StabilityBlock, Verdicts)
{
    // The numerator is 1 in each row, so the poles alone decide. The pair at ±j oscillates at 1 /
    // (2 pi) = 0.1592 Hz, and a double pole at 0 makes the step grow as t^2 / 2. A pole at -1e-12
    // is so close to the axis that it counts as lying on it.
    const struct {
        std::vector<double> den;
        const char* verdict;
    } cases[] = {
        {{1, 0.1, 1}, "✅ SYSTEM IS STABLE\n"},
        {{1, 0, 1}, "⚠️  MARGINALLY STABLE\n   → Simple poles on the imaginary axis (Re = 0), none in the right "
                    "half-plane\n   → The step response oscillates forever at 0.1592 Hz: it never settles\n\n"},
        // 1/s ramps; 1/s^2 is unstable: its step grows as t^2/2.
        {{1, 0}, "⚠️  MARGINALLY STABLE\n   → A simple pole at s = 0 (an integrator), none in the right half-plane\n"
                 "   → The step response ramps without bound, like 1·t\n\n"},
        {{1, 0, 0}, "❌ SYSTEM IS UNSTABLE\n   → A repeated pole at s = 0 (2 poles there)\n"
                    "   → The step response grows without bound, like 0.5·t^2\n\n"},
        {{1, 0, 2, 0, 1}, "❌ SYSTEM IS UNSTABLE\n   → Repeated poles on the imaginary axis\n"},
        {{1, -1}, "❌ SYSTEM IS UNSTABLE\n   → Poles in right half-plane (Re > 0)\n"
                  "   → Filter output will grow without bound (exponentially)\n\n"},
        {{1, 0.5, -0.5}, "❌ SYSTEM IS UNSTABLE\n"},     // poles -1 and +0.5
        {{1, 1e-12}, "⚠️  MARGINALLY STABLE\n"},         // pole at -1e-12
        // A constant gain is no FIR filter.
        {{1}, "Zeros: None\n\n✅ NO POLES (constant gain) - Always stable\n\n"},
    };
    for (const auto& c : cases) {
        const std::string block = stability_block({{1}, c.den});
        EXPECT_NE(block.find(c.verdict), std::string::npos) << block;
    }
    // A filter without poles prints an empty list for them. The wording then depends on the
    // numerator: a constant is a plain gain, a higher degree is a polynomial in s.
    EXPECT_NE(stability_block({{1}, {1}}).find("Poles: []\n"), std::string::npos);
    EXPECT_NE(stability_block({{1, 2, 1}, {1}}).find("✅ NO POLES (H(s) is a polynomial in s)"), std::string::npos);
}

TEST(TimeDomain, SecondOrderBlockOnlyForAComplexPair)
{
    // The damping ratio is the middle coefficient over twice the natural frequency, here -0.2 / 2
    // = -0.1. A growing response has its own class and no line for a damped frequency.
    const std::string unstable = analyze_time_domain({{1}, {1, -0.2, 1}});
    EXPECT_NE(unstable.find("  → Damping ratio: ζ = -0.100\n  → System type: Unstable (ζ < 0: the response grows)\n"),
              std::string::npos);
    EXPECT_EQ(unstable.find("Damped frequency"), std::string::npos);
    // These have no second-order block: the degree is 1 or 3, or the constant term is negative or
    // zero, which leaves no natural frequency to divide by. Two real poles on the left do get one,
    // as the row {1, 3, 2} of the next test shows.
    for (const std::vector<double>& den : {std::vector<double>{1, 1}, {1, 2, 2, 1}, {1, 0.5, -0.5}, {1, 1, 0}})
        EXPECT_EQ(analyze_time_domain({{1}, den}).find("Second-Order"), std::string::npos);
}

// Every damping class, zeta = 1 critically damped, zeta = 0 printed 0.000
// (the -0.0 of b = -0 once printed -0.000).
TEST(TimeDomain, DampingClasses)
{
    // The ratio is b / (2 sqrt(c)) for a denominator {1, b, c}: 0.2 / (2 · 0.1) = 1 and 3 / (2
    // sqrt(2)) = 1.061. The damped frequency is listed only in the rows that oscillate.
    const struct {
        std::vector<double> den;
        const char* lines;
    } cases[] = {
        {{1, 0.2, 0.01}, "  → Damping ratio: ζ = 1.000\n  → System type: Critically damped"},
        {{1, 3, 2}, "  → Damping ratio: ζ = 1.061\n  → System type: Overdamped"},
        {{1, 0.1, 1}, "  → Damping ratio: ζ = 0.050\n  → System type: Underdamped (oscillatory)\n"
                      "  → Damped frequency: ωd = 0.999 rad/s\n"},
        {{1, -0.0, 4}, "  → Damping ratio: ζ = 0.000\n  → System type: Undamped (ζ = 0: oscillates forever at ωn)\n"
                       "  → Damped frequency: ωd = 2.000 rad/s\n"},
    };
    for (const auto& c : cases) {
        const std::string text = analyze_time_domain({{1}, c.den});
        EXPECT_NE(text.find(c.lines), std::string::npos) << text;
        EXPECT_EQ(text.find("-0.000"), std::string::npos) << text;
    }
}

// A bound on the refinements (the fuzz target's) stops each search early:
// the instants then differ from the fully refined ones, but stay within the
// sample step around them, and the levels within the response's range.
TEST(TimeDomain, BoundedRefinementsKeepEachInstantWithinItsSampleStep)
{
    const AnalogFilter filter{{1.0}, {1.0, 0.4, 1.0}};  // overshoots, rings, settles
    // Few samples make the step between them wide, so that the refinement has real work to do and
    // stopping it early leaves a visible difference.
    const TimeGrid full{.min_samples = 24, .max_samples = 160};
    TimeGrid bounded = full;
    bounded.max_refinements = 3;
    // The time of the second sample is used as the step, which relies on the response being
    // sampled evenly from t = 0.
    const double dt = step_response(filter, full).t_s[1];

    const std::optional<StepFigures> fine = step_figures(filter, full);
    const std::optional<StepFigures> rough = step_figures(filter, bounded);
    // Guards the optionals dereferenced below: a missing figure stops the test here.
    ASSERT_TRUE(fine && rough && fine->settling_time_s && rough->settling_time_s);
    const std::pair<double, double> instants[] = {{fine->t10_s, rough->t10_s},
                                                  {fine->t90_s, rough->t90_s},
                                                  {fine->peak_time_s, rough->peak_time_s},
                                                  {*fine->settling_time_s, *rough->settling_time_s}};
    for (const auto& [refined, early] : instants) {
        // The early result has to differ, otherwise the bound of three would not have taken effect
        // and the next check would prove nothing.
        EXPECT_NE(early, refined);
        EXPECT_LE(std::abs(early - refined), 2.0 * dt) << refined;
    }
    // Fewer refinements can only leave the peak below the fully refined one, as each step looks
    // for a larger value. The next check limits the shortfall to 5 %.
    EXPECT_LE(rough->peak, fine->peak);  // the search climbs towards the true peak
    EXPECT_NEAR(rough->peak, fine->peak, 0.05 * fine->peak);

    const ImpulseFigures impulse_fine = impulse_figures(filter, full);
    const ImpulseFigures impulse_rough = impulse_figures(filter, bounded);
    ASSERT_TRUE(impulse_fine.decay_time_s && impulse_rough.decay_time_s);
    EXPECT_NE(*impulse_rough.decay_time_s, *impulse_fine.decay_time_s);
    EXPECT_LE(std::abs(*impulse_rough.decay_time_s - *impulse_fine.decay_time_s), dt);
    EXPECT_LE(impulse_rough.peak, impulse_fine.peak);

    // The default bound is never reached: the figures are those of a bound
    // far beyond any search's own end.
    TimeGrid unbounded = full;
    unbounded.max_refinements = 1000;
    const std::optional<StepFigures> same = step_figures(filter, unbounded);
    ASSERT_TRUE(same && same->settling_time_s);
    // Compared for exact equality: a larger bound must not add a single step, as both runs end by
    // the searches' own criterion.
    EXPECT_EQ(same->t90_s, fine->t90_s);
    EXPECT_EQ(same->peak_time_s, fine->peak_time_s);
    EXPECT_EQ(*same->settling_time_s, *fine->settling_time_s);
}

// An inverting H has the rise time and overshoot of its twin (guards the
// sign of the steady state being ignored).
TEST(TimeDomain, InvertingHHasTheFiguresOfItsTwin)
{
    const std::string plain = analyze_time_domain({{1}, {1, 1}});
    const std::string inverted = analyze_time_domain({{-1}, {1, 1}});
    // Takes one line of the block from its opening words up to the newline, so that two reports
    // can be compared line by line without fixing the numbers.
    const auto line = [](const std::string& text, const std::string& head) {
        const auto start = text.find(head);
        return start == std::string::npos ? std::string("(missing)")
                                          : text.substr(start, text.find('\n', start) - start);
    };
    for (const char* head : {"  → Rise time", "  → Overshoot", "  → Settling time"})
        EXPECT_EQ(line(inverted, head), line(plain, head));
    // Also fixes the text itself: a first-order response approaches its final value from one side,
    // also when that value is negative.
    EXPECT_EQ(line(inverted, "  → Overshoot"), "  → Overshoot: 0% (no overshoot)");
}

TEST(Crossings, ATouchGivesTwoCrossingsAtTheSameFrequency)
{
    const std::vector<double> f{1, 2, 3, 4, 5};
    // The curve reaches exactly -3 dB at frequency 3 and turns back. It counts as one crossing on
    // the way down and one on the way up, both at the same place.
    const std::vector<double> m{0, -1, -3, -1, 0};
    EXPECT_EQ(find_crossings(f, m), (std::vector<double>{3, 3}));
    // The two edges coincide, so the bandwidth is zero and the centre frequency divided by it is
    // infinite.
    EXPECT_TRUE(std::isinf(bandwidth_figures(f, m)->quality_factor));
    const std::vector<double> many{0, -5, 0, -5, 0};
    // Crossings are interpolated linearly between samples: from 0 to -5 the level -3 lies at 3/5
    // of the step, hence 1.6, and on the way back up at 2/5, hence 2.4.
    EXPECT_EQ(find_crossings(f, many), (std::vector<double>{1.6, 2.4, 3.6, 4.4}));
}

// The roll-off is the asymptotic slope of each skirt, 20 dB/decade per
// excess pole; the notch preset once read "2843.1 dB/decade", its steepest
// local slope.
TEST(Rolloff, AsymptoticSlopeOfEachSkirt)
{
    // The slope per octave is the one per decade times log10(2): four excess poles give -80 dB per
    // decade and -24.1 dB per octave. A zero at s = 0 sets the slope towards DC instead, and the
    // band-pass has one of each.
    const struct {
        AnalogFilter filter;
        const char* text;
    } cases[] = {
        {{{1}, {1}}, "  → No roll-off: the gain is the same at every frequency\n"},
        {{{1}, {1, 2.6131259297527531, 3.4142135623730949, 2.6131259297527531, 1}},
         "  → Roll-off at high frequencies: -80 dB/decade (-24.1 dB/octave), the asymptote of 4 excess poles\n"},
        {{{1, 0}, {1, 0.1, 1}},
         "  → Roll-off towards DC: +20 dB/decade (+6.0 dB/octave), the asymptote of 1 zero at s = 0\n"
         "  → Roll-off at high frequencies: -20 dB/decade (-6.0 dB/octave), the asymptote of 1 excess pole\n"},
        {{{1, 0, 1}, {1, 0.1, 1}}, "  → No roll-off: |H| is flat at both ends (as many zeros as poles)\n"},
    };
    for (const auto& c : cases) {
        const std::string text = format_rolloff(response_features(c.filter, 44100));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(text.find("Maximum roll-off"), std::string::npos);
    }
    // Order: the degree of the denominator, 2 for s / (s^2 + 0.1 s + 1) (once "~1").
    EXPECT_NE(frequency_section({{1, 0}, {1, 0.1, 1}}, 44100).find("  → Order: 2 (degree of the denominator)\n"),
              std::string::npos);
}

TEST(Identification, TypeFromTheMagnitudeCurve)
{
    // The type follows the magnitude alone, so an unstable pole or a zero on the right does not
    // change it. The two shelves mark a boundary: a ratio of 10 between the ends is 20 dB and
    // counts as a low-pass, while 1.2 is only 1.6 dB and falls to custom.
    const struct {
        AnalogFilter filter;
        FilterType type;
    } cases[] = {
        {{{1}, {1}}, FilterType::constant_gain},
        {{{1, 1}, {1, 1}}, FilterType::all_pass},
        {{{1, -1}, {1, 1}}, FilterType::all_pass},  // a phase-only section
        {{{1, 0, 1}, {1, 0.1, 1}}, FilterType::band_stop},
        {{{1, 0}, {1, 0.1, 1}}, FilterType::band_pass},
        {{{1}, {1, 0.2, 1}}, FilterType::low_pass},  // resonant peak stays low-pass
        {{{1}, {1, 1}}, FilterType::low_pass},
        {{{1, 0}, {1, 1}}, FilterType::high_pass},
        {{{1, 0, 0}, {1, 1, 1}}, FilterType::high_pass},
        {{{1, 10}, {1, 1}}, FilterType::low_pass},  // a 20 dB shelf: a low-pass with a stopband floor
        {{{1, 1.2}, {1, 1}}, FilterType::custom},   // a 1.6 dB shelf: none of the types
        {{{1}, {1, -1}}, FilterType::low_pass},   // the magnitude of 1/(s - 1)
        // |H| under the 1e-10 guard at the top of the band: the -200 dB
        // floor is not a flat end.
        {{{1}, {1, 2, 2, 1}}, FilterType::low_pass},
        {{{1}, {1, 2.6131259297527531, 3.4142135623730949, 2.6131259297527531, 1}}, FilterType::low_pass},
        {{{1, 0, 0, 0}, {1, 2, 2, 1}}, FilterType::high_pass},
        {{{0}, {1, 1}}, FilterType::zero},  // H = 0 passes nothing: not all-pass
        {{{0, 0}, {1}}, FilterType::zero},
    };
    for (const auto& c : cases) {
        // The names are compared and not the enumeration values, so that a failure shows readable
        // words.
        EXPECT_EQ(filter_type_name(identify_filter_type(c.filter, 44100)), filter_type_name(c.type))
            << format_polynomial(c.filter.num) << " / " << format_polynomial(c.filter.den);
    }
    const std::string text = generate_educational_content({{1, 0}, {1, 0.1, 1}}, 44100);
    // rfind with position 0 tests for a prefix: the advice for the detected type must open the
    // text, followed by the general part. The line that separates the two is part of the
    // expectation.
    EXPECT_EQ(text.rfind("Filter Identification & Design Guidelines:\n"
                         "  → Detected filter type: Band-Pass\n"
                         "  → Characteristics: Allows a specific frequency range, blocks the rest\n"
                         "  → Use case: Isolating a frequency band, resonance selection\n"
                         "  → Design tip: Narrower band = higher Q, longer ringing\n"
                         "\nThe blocks below are general advice, true of filters in general rather than measured "
                         "on this H.\n"
                         "\nCommon Design Considerations:\n",
                         0),
              0u);
    EXPECT_EQ(text.substr(text.size() - 3), "s\n\n");
}

// The texts that replace figures which do not exist.
TEST(TimeDomain, NoFiguresWhereTheResponseDoesNotSettleOrReturnsToZero)
{
    // Each text must open the block. The rows cover growth, a lasting oscillation, a ramp, and two
    // responses that end at zero: a band-pass, whose zero at s = 0 blocks the constant input, and
    // H = 0.
    const struct {
        AnalogFilter filter;
        const char* text;
    } cases[] = {
        {{{1}, {1, -1}},
         "Step Response Characteristics:\n"
         "  → The response grows without bound (see the stability analysis): no steady state, rise time, "
         "overshoot or settling time\n\nImpulse Response Characteristics:\n"
         "  → The response grows without bound: no peak amplitude or decay time\n\n"},
        {{{1}, {1, 0, 1}},
         "Step Response Characteristics:\n"
         "  → The response oscillates forever (poles on the imaginary axis): no steady state, rise time, "
         "overshoot or settling time\n\nImpulse Response Characteristics:\n"
         "  → The response does not die away: no peak amplitude or decay time\n\n"},
        {{{1}, {1, 0}},
         "Step Response Characteristics:\n"
         "  → The response ramps without bound (a pole at s = 0): no steady state, rise time, "
         "overshoot or settling time\n\nImpulse Response Characteristics:\n"
         "  → The response does not die away: no peak amplitude or decay time\n\n"},
        {{{1, 0}, {1, 0.1, 1}},
         "Step Response Characteristics:\n  → Steady-state value: 0.000\n"
         "  → Rise time, overshoot and settling time: not defined, as the response returns to 0\n"},
        {{{0}, {1, 1}},
         "Step Response Characteristics:\n  → Steady-state value: 0.000\n"
         "  → Rise time, overshoot and settling time: not defined, as the response returns to 0\n"},
    };
    for (const auto& c : cases) {
        const std::string text = analyze_time_domain(c.filter);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        // The search is for the capital letter of the figure's own line; the explanations do
        // mention "overshoot" in lower case.
        EXPECT_EQ(text.find("Overshoot"), std::string::npos) << text;
    }
    // (s + 0.1)^2: a double pole, critically damped, never called underdamped.
    EXPECT_EQ(analyze_time_domain({{0.01}, {1, 0.2, 0.01}}).find("Underdamped"), std::string::npos);
}

// The step from rest as stepinfo defines it: the initial jump of a direct
// term, the undershoot of a right-half-plane zero and of an all-pass.
TEST(TimeDomain, InitialValueAndUndershoot)
{
    // The initial value is the ratio of the leading coefficients when numerator and denominator
    // have the same degree, and the final value is the ratio of the last ones.
    const struct {
        AnalogFilter filter;
        std::vector<const char*> lines;
    } cases[] = {
        // (1 - s) / (1 + s): y(0+) = -1, then up to 1: 100 % undershoot.
        {{{-1, 1}, {1, 1}},
         {"  → Initial value: y(0+) = -1.000 (the direct term of H: the output jumps there at t = 0)\n",
          "  → Undershoot: 100.0% (the response first moves away from its final value)\n"}},
        // (s + 3) / (2 s + 2): jumps to 0.5 of a final 1.5, past 10 % at once.
        {{{1, 3}, {2, 2}},
         {"  → Initial value: y(0+) = 0.500 (", "  → Undershoot: 0% (no undershoot)\n"}},
        // (s + 1) / (0.5 s + 1): jumps to 2, past 90 % of the final 1: no rise time.
        {{{1, 1}, {0.5, 1}},
         {"  → Rise time (10%-90%): none: the output jumps past 90% of the steady state at t = 0\n",
          "  → Overshoot: 100.0% (peak 2.000 at 0 s)\n"}},
    };
    for (const auto& c : cases) {
        const std::string text = analyze_time_domain(c.filter);
        for (const char* line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        // A rise that is over at t = 0 must be described in words and not printed as a time of
        // zero.
        EXPECT_EQ(text.find("Rise time (10%-90%): 0 s"), std::string::npos) << text;
    }
    const std::string impulse = analyze_time_domain({{-1, 1}, {1, 1}});
    // (1 - s) / (1 + s) equals -1 + 2 / (s + 1), so the impulse response holds an impulse of
    // weight -1 at t = 0 in addition to the decaying part.
    EXPECT_NE(impulse.find("  → Direct term: -1.000·δ(t) at t = 0"), std::string::npos) << impulse;
}

TEST(Performance, SignalLinesFollowWhatIsLoaded)
{
    const auto [original, filtered] = test_signals(8000);
    // A constant gain of 1 with the original signal only: the heading for the signals appears, but
    // without a result there are no figures beneath it. The ripple of a constant is 0 dB.
    ReportInput input{{{1}, {1}}, 8000, original, nullptr, false};
    EXPECT_NE(calculate_performance_metrics(input).find(
                  "\nSignal Processing Performance:\n\nQuality Assessment:\n"
                  "  → Passband ripple: 0.00 dB (largest minus smallest gain over the passband, its -3 dB edges "
                  "excluded)\n  → Magnitude response: Excellent (flat)\n\n"),
              std::string::npos);

    // The same buffer serves as the result, so the energy ratio and the correlation must both come
    // out as exactly 1.000.
    input.filtered_audio = original;
    const std::string same = calculate_performance_metrics(input);
    EXPECT_NE(same.find("  → Energy preservation: 1.000 (0.0 dB; the result as played, scaled to a peak of 0.95, "
                        "over the working signal)\n"
                        "  → Signal correlation: 1.000 (Pearson, sample by sample; 1.0 = the same waveform, "
                        "whatever its level)\n"),
              std::string::npos) << same;

    // Ten samples against the 4410 of the original. The energy line can still be printed, but the
    // sample-by-sample correlation has no partner for most samples.
    input.filtered_audio = make_buffer(Samples(10, 0.5f));
    const std::string mismatch = calculate_performance_metrics(input);
    EXPECT_NE(mismatch.find("  → Energy preservation: "), std::string::npos);
    // The error line follows directly after the energy line, so the figures already written are
    // kept. What would come after it, including the quality assessment, is dropped.
    EXPECT_NE(mismatch.find(" over the working signal)\nError calculating performance metrics: "), std::string::npos)
        << mismatch;
    EXPECT_EQ(mismatch.find("Quality Assessment"), std::string::npos);
    // Even when it is cut short the section ends with a blank line, which keeps it apart from the
    // one that follows.
    EXPECT_EQ(mismatch.substr(mismatch.size() - 2), "\n\n");
}

}  // namespace
}  // namespace sorvane
