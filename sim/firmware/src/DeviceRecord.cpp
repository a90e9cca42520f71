/*
 * Builds the fixed-width text of the instrument's records. numbers() and text() assemble the 67
 * characters from a letter, a position-3 character and either padded number fields or one text
 * field. For each number, formatNumber picks the most precise general form that fits its width.
 */
#include "DeviceRecord.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sim::DeviceRecord {

namespace {

std::string rightAligned(std::string s, int width)
{
    // Only pads: a string already at or past the width comes back unchanged, so callers keep it
    // within the width themselves.
    if (static_cast<int>(s.size()) < width) {
        s.insert(0, width - s.size(), ' ');
    }
    return s;
}

std::string general(double value, int precision)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                precision);
    std::string s(buffer, result.ptr);
    // to_chars writes a lower-case exponent and the record form wants upper case, so 1.5e-09
    // becomes 1.5E-09.
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c == 'e' ? 'E' : c; });
    return s;
}

}  // namespace

char flagChar(int value)
{
    if (value == 10) {
        return 'A';
    }
    // Values other than 10 are clamped to one digit, so 12 gives '9' and -3 gives '0'.
    return static_cast<char>('0' + std::clamp(value, 0, 9));
}

std::string formatNumber(double value, int width)
{
    // NaN and infinities are written as 0 so the field stays numeric.
    if (!std::isfinite(value)) {
        value = 0;
    }
    // Precision drops from 12 until the text fits. For 123456.789 in width 5, precision 12 gives
    // 123456.789, precision 5 gives 1.2346e+05, and precision 1 gives 1e+05, which fits.
    for (int precision = 12; precision > 0; --precision) {
        std::string s = general(value, precision);
        if (static_cast<int>(s.size()) <= width) {
            return rightAligned(std::move(s), width);
        }
    }
    return std::string(width, '0');
}

std::string plainNumber(double value)
{
    std::string s = formatNumber(value, kNumberWidth);
    return s.substr(s.find_first_not_of(' '));
}

std::string numbers(char letter, int flag, double n1, double n2, double n3, double n4, long i5)
{
    std::string r;
    r.reserve(kLength);
    r += letter;
    r += ':';
    r += flagChar(flag);
    for (double n : {n1, n2, n3, n4}) {
        r += ' ';
        r += formatNumber(n, kNumberWidth);
    }
    r += ' ';
    // The clamp keeps -9999 to 99999, each at most 5 characters, so the whole-number field always
    // fits at full precision.
    r += formatNumber(static_cast<double>(std::clamp(i5, -9999L, 99999L)), kWholeWidth);
    r += "\r\n";
    return r;
}

std::string text(char letter, char position3, std::string_view body)
{
    std::string field(body.substr(0, kTextWidth));
    // A line end inside the text would cut the record in two.
    std::replace_if(field.begin(), field.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    field.resize(kTextWidth, ' ');
    std::string r;
    r.reserve(kLength);
    r += letter;
    r += ':';
    r += position3;
    r += ' ';
    r += field;
    r += "\r\n";
    return r;
}

}  // namespace sim::DeviceRecord
