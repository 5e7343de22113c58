/*
 * Checks that parse_float turns padded, signed, exponent, infinite and overflowing number texts
 * into the expected double, and throws an Error that quotes the text unchanged for anything else.
 */
#include "core/number_parse.h"

#include "core/error.h"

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
    // NaN compares unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(parse_float("NaN")));
}

TEST(ParseFloat, RefusesOtherTexts)
{
    for (const char* text : {"", "   ", "abc", "5 s", "1,5", "--5", "+-5", "0x10", "nan(1)", "5e", "."}) {
        try {
            (void)parse_float(text);
            // ADD_FAILURE records without throwing, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "could not convert string to float: '" + std::string(text) + "'");
        }
    }
}

}  // namespace
}  // namespace sorvane
