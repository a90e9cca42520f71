#pragma once

#include <string>

// A value in engineering notation: two decimals and a prefix character
// ("1.50k", "2.50m", "12.00 "); "OVER" from 1e24 up (and infinities), "UNDER"
// at 1e-24 and below (0 and NaN included).
std::string EngineeringScale(double value);
