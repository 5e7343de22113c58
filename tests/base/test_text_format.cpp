/*
 * Pins the exact text that the number formatters give: shortest round-trip digits, fixed decimals
 * with and without a minus on zero, times in a fitting unit, and grouped integers. The tests pair
 * values with expected strings, many of them chosen on either side of a point where the format
 * changes.
 */
#include "base/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

TEST(ShortestRepr, MatchesPythonRepr)
{
    struct Case {
        double value;
        const char* text;
    };
    // Exponents begin at 1e16 and below 0.0001, with at least two exponent digits; between these
    // limits a whole number keeps its ".0".
    const Case cases[] = {
        {1.0, "1.0"},           {0.1, "0.1"},         {-2.5, "-2.5"},
        {100.0, "100.0"},       {0.0, "0.0"},         {1e-5, "1e-05"},
        {2.5e16, "2.5e+16"},    {1e16, "1e+16"},      {9999999999999998.0, "9999999999999998.0"},
        {0.0001, "0.0001"},     {0.00012, "0.00012"}, {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"}, {-1e-300, "-1e-300"}, {1e300, "1e+300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortest_repr(c.value), c.text) << "value " << c.value;
}

TEST(Fixed, RoundsAndSpellsNonFinite)
{
    EXPECT_EQ(fixed(2.5, 2), "2.50");
    // The value rounds to zero but keeps its sign, which fixed_no_minus_zero below removes.
    EXPECT_EQ(fixed(-0.017, 1), "-0.0");
    EXPECT_EQ(fixed(std::numeric_limits<double>::quiet_NaN(), 1), "nan");
    EXPECT_EQ(fixed(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(FixedNoMinusZero, DropsTheSignOnlyOfAZero)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // What counts is the rounded result, not the value: -0.004 at 2 decimals loses its sign as
    // 0.00, but -0.005001 rounds to -0.01 and keeps it.
    const Case cases[] = {
        {-0.017, 1, "0.0"},  {-0.0, 2, "0.00"},  {-0.004, 2, "0.00"},   {-0.005001, 2, "-0.01"},
        {-0.05, 1, "-0.1"},  {0.017, 1, "0.0"},  {-12.5, 1, "-12.5"},   {-0.4, 0, "0"},
        {-1e-300, 3, "0.000"}, {-std::numeric_limits<double>::infinity(), 1, "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixed_no_minus_zero(c.value, c.decimals), c.text) << "value " << c.value;
}

TEST(TimeText, ThreeDigitsInTheUnitThatFits)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // The choice of unit has to allow for rounding to three digits: 999.7 µs would read 1000 µs,
    // so it becomes 1.00 ms, while 999.4 µs stays 999 µs. A time of 1e-13 s already counts as
    // zero.
    const Case cases[] = {
        {5e-6, "5.00 µs"},       {0.0032, "3.20 ms"},     {1.25, "1.25 s"},
        {0.000622617, "623 µs"}, {0.0159155, "15.9 ms"},  {20.012523, "20.0 s"},
        {120.0, "120 s"},        {3600.0, "3600 s"},      {0.0, "0 s"},
        {-0.0, "0 s"},           {1e-13, "0 s"},          {-1.0, "-1.00 s"},
        // Rounding that reaches the next unit moves to it.
        {0.0009997, "1.00 ms"},  {0.9996, "1.00 s"},      {9.996e-6, "10.0 µs"},
        {0.0009994, "999 µs"},
        // Below 1 ns: still three significant digits.
        {4.2e-10, "0.420 ns"},   {1.23e-12, "0.00123 ns"},
        {std::numeric_limits<double>::quiet_NaN(), "nan s"},
        {std::numeric_limits<double>::infinity(), "inf s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_text(c.seconds), c.text) << "seconds " << c.seconds;
}

TEST(Grouped, InsertsCommasEveryThreeDigits)
{
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1000), "1,000");
    EXPECT_EQ(grouped(1323000), "1,323,000");
    // The minus sign takes no part in the grouping: seven digits split as 1, 3 and 3.
    EXPECT_EQ(grouped(-1234567), "-1,234,567");
}

}  // namespace
}  // namespace sorvane
