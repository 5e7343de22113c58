/*
 * Pins down which texts parse_coefficients accepts, the exact message it throws for the others,
 * and the number syntax of read_number. Two tables drive the parser: one pairs a text with its
 * values, the other with the inner part of the message, which full_message wraps in the fixed
 * prefix and hint. The message is part of the contract here, so a change of wording has to be made
 * in full_message or the table as well.
 */
#include "base/error.h"
#include "dsp/coefficient_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane {
namespace {

// Gives the refusal as a string. Accepted text yields a marker that equals no expected message, so
// a text that should fail but parses shows up as an ordinary mismatch.
std::string message_of(std::string_view text)
{
    try {
        (void)parse_coefficients(text);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string full_message(const std::string& inner)
{
    return "Invalid coefficient format: " + inner + ". Use format: [1, 2, 3] or 1, 2, 3";
}

TEST(ParseCoefficients, AcceptsEveryForm)
{
    struct Case {
        const char* text;
        std::vector<double> expected;
    };
    // Values are compared exactly, not within a tolerance. The lenient rows show that, once there
    // is a comma, unbalanced square brackets and empty items are passed over; 1e-400 is below the
    // smallest double and reads as 0.
    const Case cases[] = {
        // strict literals
        {"[1, 2, 3]", {1, 2, 3}},
        {"(1, 2, 3)", {1, 2, 3}},
        {"1, 2, 3", {1, 2, 3}},
        {"[1, 2, 3,]", {1, 2, 3}},
        {"5", {5}},
        {"[5]", {5}},
        {"(5)", {5}},
        {"5,", {5}},
        {"(5,)", {5}},
        {"[1, 0.1, 1]", {1, 0.1, 1}},
        {"-2.5e-3", {-2.5e-3}},
        {"007", {7}},
        {"+7", {7}},
        {"7.", {7}},
        {"7.0e0", {7}},
        {"2.5E+4", {25000}},
        {".5", {0.5}},
        {"True", {1}},
        {"[True, False]", {1, 0}},
        {"  [ 1 ,2 ]  \n", {1, 2}},
        {"1e-400", {0}},
        // lenient reading
        {"[1, 2", {1, 2}},
        {"1, 2]", {1, 2}},
        {"[[1, 2]", {1, 2}},
        {"[1, 2]]", {1, 2}},
        {"[1,,2]", {1, 2}},
        {",1,2", {1, 2}},
        {"1 ,2, ,3", {1, 2, 3}},
        {"][1, 2[", {1, 2}},
        // a line break after a comma is harmless
        {"[1,\n 2]", {1, 2}},
        {"[1,\r\n 2]\r\n", {1, 2}},
    };
    for (const auto& c : cases) {
        // Starts empty for each row, so a text that throws also fails the comparison below and the
        // loop goes on to the next row.
        std::vector<double> got;
        EXPECT_NO_THROW(got = parse_coefficients(c.text)) << "text '" << c.text << "'";
        EXPECT_EQ(got, c.expected) << "text '" << c.text << "'";
    }
}

TEST(ParseCoefficients, RejectsWithTheMessageOfTheFirstFailure)
{
    struct Case {
        const char* text;
        const char* inner;
    };
    // The quoted piece is the first one that fails, in reading order: "[1, x, y]" names x and not
    // y. Numbers that can be read but are infinite or NaN get the message about finite values
    // instead.
    const Case cases[] = {
        {"", "Empty coefficient input"},
        {"   \t ", "Empty coefficient input"},
        {"\n\n\r\n", "Empty coefficient input"},
        {"[]", "No valid coefficients found"},
        {"()", "No valid coefficients found"},
        {",", "No valid coefficients found"},
        {"[,]", "No valid coefficients found"},
        {"[ , ]", "No valid coefficients found"},
        {"1e400", "Coefficients must be finite numbers"},
        {"[1, 1e999]", "Coefficients must be finite numbers"},
        {"[1, -inf]", "Coefficients must be finite numbers"},
        {"nan", "Coefficients must be finite numbers"},
        // without a comma brackets are kept; parentheses are never removed
        {"[5", "could not convert '[5' to a number"},
        {"5]", "could not convert '5]' to a number"},
        {"(1, 2", "could not convert '(1' to a number"},
        {"1 2 3", "could not convert '1 2 3' to a number"},
        {"2+3", "could not convert '2+3' to a number"},
        {"1/2", "could not convert '1/2' to a number"},
        {"--1", "could not convert '--1' to a number"},
        {"1.2.3", "could not convert '1.2.3' to a number"},
        {"abc", "could not convert 'abc' to a number"},
        {"1;2", "could not convert '1;2' to a number"},
        {"2j", "could not convert '2j' to a number"},
        {"[1, 2j]", "could not convert '2j' to a number"},
        {"1+2j", "could not convert '1+2j' to a number"},
        {"[1, true]", "could not convert 'true' to a number"},
        {"[1, x, y]", "could not convert 'x' to a number"},
        {"e5", "could not convert 'e5' to a number"},
        {"1e", "could not convert '1e' to a number"},
        {".", "could not convert '.' to a number"},
        {"[[1, 2], [3, 4]]", "could not convert '2]' to a number"},
        // a line break is white space, never deleted: "1\n2" is not 12
        {"1\n2", "could not convert '1 2' to a number"},
        {"1\r\n2", "could not convert '1 2' to a number"},
        {"[1]\n[2]", "could not convert '[1] [2]' to a number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of(c.text), full_message(c.inner)) << "text '" << c.text << "'";
}

TEST(ReadNumber, FollowsTheNumberSyntaxAndSaturatesOutOfRange)
{
    // Range is judged on the whole value, not on the exponent alone: -123.4e308 is -1.234e310,
    // beyond the largest double of about 1.8e308, and 100000e-400 is 1e-395, still too small for
    // anything but 0. Infinity is a valid result here, although parse_coefficients refuses it.
    EXPECT_EQ(read_number("1e-3"), 1e-3);
    EXPECT_EQ(read_number("-0.25"), -0.25);
    EXPECT_EQ(read_number("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(read_number("-123.4e308"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(read_number("0.0000001e-400"), 0.0);
    EXPECT_EQ(read_number("100000e-400"), 0.0);
    EXPECT_EQ(read_number("Infinity"), std::numeric_limits<double>::infinity());
    // The whole text must be one number: nothing is trimmed, so " 1" is refused here while
    // parse_coefficients accepts spaces around its items. Failure is an empty optional, not an
    // exception.
    for (const char* bad : {"", "+", "-.", " 1", "1 ", "0x10", "1_000", "- 1", "1e+"})
        EXPECT_FALSE(read_number(bad).has_value()) << "'" << bad << "'";
}

}  // namespace
}  // namespace sorvane
