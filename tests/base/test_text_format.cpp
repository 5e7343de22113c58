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
    EXPECT_EQ(fixed(-0.017, 1), "-0.0");
    EXPECT_EQ(fixed(std::numeric_limits<double>::quiet_NaN(), 1), "nan");
    EXPECT_EQ(fixed(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(Grouped, InsertsCommasEveryThreeDigits)
{
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1000), "1,000");
    EXPECT_EQ(grouped(1323000), "1,323,000");
    EXPECT_EQ(grouped(-1234567), "-1,234,567");
}

}  // namespace
}  // namespace sorvane
