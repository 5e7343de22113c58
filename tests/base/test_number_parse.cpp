#include "base/number_parse.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace sorvane {
namespace {

TEST(ParseFloat, AcceptsNumberTexts)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"5.0", 5.0},   {" -2.5 ", -2.5}, {"+7", 7.0},     {"1e3", 1000.0},
        {".5", 0.5},    {"5.", 5.0},      {"-40", -40.0},  {"1E-2", 0.01},
        {"inf", inf},   {"-Infinity", -inf}, {"1e400", inf}, {"-1e400", -inf},
        {"\t60\n", 60.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_float(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isnan(parse_float("NaN")));
}

TEST(ParseFloat, RefusesOtherTexts)
{
    for (const char* text : {"", "   ", "abc", "5 s", "1,5", "--5", "+-5", "0x10", "nan(1)", "5e", "."}) {
        try {
            (void)parse_float(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "could not convert string to float: '" + std::string(text) + "'");
        }
    }
}

// Beyond the double range a number reads as infinity, never as a finite
// value that every later check would accept; below it, it rounds as the C
// library does (to a subnormal, or to zero). Both readers share the rule.
TEST(ReadNumber, OutOfRangeIsInfiniteOrRoundedNeverWrongAndFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double min_subnormal = std::numeric_limits<double>::denorm_min();
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1.8e308", inf},
        {"-1.8e308", -inf},
        {"1e99999999999999999999", inf},
        {"0.000001e309", 1e303},
        {"1e-310", 1e-310},           // subnormal, kept
        {"3e-324", min_subnormal},    // rounds up to the smallest subnormal
        {"2e-324", 0.0},              // rounds down to zero
        {"-1e-400", -0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_number(c.text), c.value) << c.text;
        EXPECT_EQ(parse_float(std::string(" ") + c.text + "\n"), c.value) << c.text;
    }
    EXPECT_TRUE(std::signbit(*read_number("-1e-400")));
}

}  // namespace
}  // namespace sorvane
