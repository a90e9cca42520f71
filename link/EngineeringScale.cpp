/*
 * Formats a number as a mantissa followed by an SI prefix letter, scaling by 1000 per step for at
 * most eight steps: 1500 gives 1.5 with 'k', 0.002 gives 2 with 'm', and 1 keeps a space. NaN and
 * magnitudes at or below 1e-24, zero included, give "UNDER"; magnitudes of 1e24 or more give
 * "OVER".
 */
#include "quillon/EngineeringScale.h"

#include "common/NumberText.h"

#include <cmath>

std::string EngineeringScale(double value)
{
    static constexpr char kLarge[] = " kMGTPEZY";
    static constexpr char kSmall[] = " munpfazy";
    static constexpr int kLastPrefix = 8;

    if (std::isnan(value))
        return "UNDER";
    const bool negative = value < 0;  // -0 is not negative
    double m = std::fabs(value);
    int prefix = 0;
    char letter;
    if (m > 1) {
        if (m >= 1e24)
            return "OVER";
        while (m >= 1000 && prefix < kLastPrefix) {
            m *= 0.001;
            ++prefix;
        }
        letter = kLarge[prefix];
    } else {
        if (m <= 1e-24)
            return "UNDER";
        while (m < 1 && prefix < kLastPrefix) {
            m *= 1000;
            ++prefix;
        }
        letter = kSmall[prefix];
    }
    return r41::formatFixed2(negative ? -m : m) + letter;
}
