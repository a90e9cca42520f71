/*
 * Checks EngineeringScale against a table: two decimals and a prefix letter, a trailing space for
 * no prefix, "OVER" for magnitudes from 1e24 and for infinities, "UNDER" for zero, NaN and
 * magnitudes up to 1e-24.
 */
#include "quillon/EngineeringScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(EngineeringScale, Table)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1500, "1.50k"},     {0.0025, "2.50m"},    {12, "12.00 "},         {1, "1.00 "},
        {-4700, "-4.70k"},   {0, "UNDER"},         {-0.0, "UNDER"},        {1e24, "OVER"},
        {-1e24, "OVER"},     {999.999, "1000.00 "}, {9.99999e23, "1000.00Z"}, {1.5e-24, "1.50y"},
        {1e-24, "UNDER"},    {-1e-25, "UNDER"},    {4.7e-9, "4.70n"},      {-2.2e-12, "-2.20p"},
        {1e6, "1.00M"},      {inf, "OVER"},        {-inf, "OVER"},         {std::nan(""), "UNDER"},
        {1e-3, "1.00m"},     {0.5, "500.00m"},
    };
    // Streaming the value after a failure names the row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(EngineeringScale(c.value), c.text) << c.value;
}

}  // namespace
