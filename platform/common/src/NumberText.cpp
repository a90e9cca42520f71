#include "common/NumberText.h"

namespace r41 {
// Stubs: replaced by the implementation.
std::string doubleToText(double) { return {}; }
std::string singleToText(float) { return {}; }
std::string signedNumberText(double) { return {}; }
std::string signedNumberText(float) { return {}; }
std::string signedNumberText(std::int64_t) { return {}; }
double val(std::string_view) { return 0; }
std::optional<double> parseNumber(std::string_view) { return {}; }
double roundHalfEven(double v) { return v; }
std::optional<std::int16_t> toInt16(double) { return {}; }
std::optional<std::int32_t> toInt32(double) { return {}; }
std::optional<std::int16_t> toInt16(std::int64_t) { return {}; }
std::optional<std::int32_t> toInt32(std::int64_t) { return {}; }
std::optional<std::int16_t> textToInt16(std::string_view) { return {}; }
std::optional<std::int32_t> textToInt32(std::string_view) { return {}; }
std::string formatFixed(double, int) { return {}; }
std::string formatFixed2(double) { return {}; }
std::string formatExponent(double, int, int) { return {}; }
std::string formatExp8(double) { return {}; }
}  // namespace r41
