/*
 * Parses numbers for command arguments and the command line. readNumber extends std::from_chars
 * with an optional leading '+'. parseEngineeringValue then allows one trailing scale letter and
 * nothing more, while parseLeadingNumber skips leading blanks and ignores whatever follows the
 * number.
 */
#include "EngineeringValue.h"

#include <charconv>

namespace sim {

namespace {

double scaleOf(char letter)
{
    switch (letter) {
    case 'p': return 1e-12;
    case 'n': return 1e-9;
    case 'u': return 1e-6;
    case 'm': return 1e-3;
    case 'k': return 1e3;
    case 'M': return 1e6;
    case 'G': return 1e9;
    // 0 marks an unknown letter; letters are case-sensitive, so 'm' is milli and 'M' mega.
    default: return 0;
    }
}

// from_chars takes no "+" sign; the instrument's arguments may carry one.
const char* readNumber(const char* first, const char* last, double& value)
{
    bool plus = first != last && *first == '+';
    if (plus) {
        ++first;
        // "+-5" is refused, since from_chars would otherwise read the minus.
        if (first != last && *first == '-') {
            return nullptr;
        }
    }
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() ? ptr : nullptr;
}

}  // namespace

bool parseEngineeringValue(std::string_view text, double& value)
{
    const char* last = text.data() + text.size();
    double number = 0;
    const char* end = readNumber(text.data(), last, number);
    if (end == nullptr) {
        return false;
    }
    if (end == last) {
        value = number;
        return true;
    }
    double scale = scaleOf(*end);
    // Exactly one known letter may follow: "4.7u" gives 4.7e-6, while "1kk" or "5x" fail.
    if (scale == 0 || end + 1 != last) {
        return false;
    }
    value = number * scale;
    return true;
}

bool parseLeadingNumber(std::string_view text, double& value)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return false;
    }
    double number = 0;
    // Text after the number is ignored: "12 0" reads as 12.
    if (readNumber(text.data() + start, text.data() + text.size(), number) == nullptr) {
        return false;
    }
    value = number;
    return true;
}

}  // namespace sim
