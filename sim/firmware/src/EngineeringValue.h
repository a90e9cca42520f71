#pragma once

#include <string_view>

namespace sim {

// Reads a number written with an optional engineering letter ("100n", "4.7u",
// "1k", "2M"): p n u m k M G. The whole text must be used. False when it is not
// such a number.
bool parseEngineeringValue(std::string_view text, double& value);

// Reads the leading decimal number of a command argument (blanks before it are
// skipped, "." is the decimal mark). False when the argument does not begin with a
// number; value is then left as it was.
bool parseLeadingNumber(std::string_view text, double& value);

}  // namespace sim
