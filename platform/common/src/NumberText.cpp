#include "common/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace r41 {
namespace {

// Decimal digits and exponent of a value rounded to `precision` significant digits:
// value = 0.d1d2d3... * 10^(exponent + 1), i.e. d1 is the digit of 10^exponent.
struct Decimal {
    std::string digits;  // exactly `precision` digits, the first not zero
    int exponent = 0;
};

Decimal toDecimal(double magnitude, int precision)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific,
                                   precision - 1);
    (void)ec;  // the buffer is large enough for any double at these precisions
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    Decimal out;
    for (char c : text.substr(0, e))
        if (c != '.')
            out.digits += c;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), out.exponent);
    return out;
}

std::string stripTrailingZeros(std::string digits)
{
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return digits;
}

// The runtime text of a magnitude (not negative, finite, not zero) rounded to
// `precision` significant digits; the exponent form is chosen as for
// `formPrecision` digits. `leadingZero` false drops the "0" before the point of
// a value below 1.
std::string magnitudeText(double magnitude, int precision, bool leadingZero, int formPrecision)
{
    const Decimal d = toDecimal(magnitude, precision);
    const std::string digits = stripTrailingZeros(d.digits);
    std::string out;
    if (d.exponent < -4 || d.exponent >= formPrecision) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += d.exponent < 0 ? "E-" : "E+";
        const std::string exponent = std::to_string(std::abs(d.exponent));
        if (exponent.size() < 2)
            out += '0';
        out += exponent;
    } else if (d.exponent < 0) {
        out = leadingZero ? "0." : ".";
        out += std::string(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += digits;
    } else {
        const std::size_t whole = static_cast<std::size_t>(d.exponent) + 1;
        if (digits.size() <= whole) {
            out = digits + std::string(whole - digits.size(), '0');
        } else {
            out = digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return out;
}

// Runtime text with an explicit choice of sign and leading zero.
std::string numberText(double value, int precision, bool signedForm)
{
    if (std::isnan(value))
        return signedForm ? " NaN" : "NaN";
    const bool negative = value < 0;
    const std::string sign = negative ? "-" : (signedForm ? " " : "");
    if (std::isinf(value))
        return sign + "Inf";
    if (value == 0)
        return sign + "0";
    return sign + magnitudeText(std::fabs(value), precision, !signedForm, precision);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of `text` that is a decimal number
// [sign] digits [. digits] [(E|e|D|d) [sign] digits]; 0 when none (no mantissa digit).
// `allowD` accepts D as an exponent letter.
std::size_t numberPrefix(std::string_view text, bool allowD)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissaDigits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++mantissaDigits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0)
        return 0;
    if (i < text.size()) {
        const char c = text[i];
        if (c == 'E' || c == 'e' || (allowD && (c == 'D' || c == 'd'))) {
            std::size_t j = i + 1;
            if (j < text.size() && (text[j] == '+' || text[j] == '-'))
                ++j;
            const std::size_t digitsStart = j;
            while (j < text.size() && isDigit(text[j]))
                ++j;
            if (j > digitsStart)
                i = j;
        }
    }
    return i;
}

// The decimal exponent of the first significant digit of a number text matched
// by numberPrefix (without its sign): "123" -> 2, "0.05" -> -2, "1e-10" -> -10.
// Only called for a text with a digit other than 0. The written exponent is
// read with saturation, so no text can overflow it.
long long leadingDigitExponent(std::string_view number)
{
    const std::size_t e = number.find_first_of("eEdD");
    const std::string_view mantissa = number.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return std::numeric_limits<long long>::min();  // zero
    long long exponent = first < point ? static_cast<long long>(point - first) - 1
                                       : -static_cast<long long>(first - point);
    if (e != std::string_view::npos) {
        std::size_t i = e + 1;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            ++i;
        long long written = 0;
        for (; i < number.size() && isDigit(number[i]); ++i)
            written = std::min(written * 10 + (number[i] - '0'), 1'000'000'000'000LL);
        exponent += negative ? -written : written;
    }
    return exponent;
}

// Converts a text matched by numberPrefix to a double, locale-independent. A
// value beyond the range of a double follows its real size: infinity when it
// is too large, 0 when it is too small (so "0.000...1" is never infinite and
// "1000...0e-10" never 0).
double decimalValue(std::string_view number)
{
    std::string clean(number);
    bool negative = false;
    if (!clean.empty() && (clean[0] == '+' || clean[0] == '-')) {
        negative = clean[0] == '-';
        clean.erase(0, 1);
    }
    for (char& c : clean)
        if (c == 'D' || c == 'd')
            c = 'e';
    if (!clean.empty() && clean.front() == '.')
        clean.insert(clean.begin(), '0');
    double value = 0;
    auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range)
        value = leadingDigitExponent(clean) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

double radixValue(std::string_view text, int radix)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        int d = -1;
        if (isDigit(c))
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || d >= radix || ++digits > 16)
            break;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    }
    // Hexadecimal and octal literals are 16-bit while they fit in 16 bits, else 32-bit.
    if (value <= 0xFFFF)
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    if (value <= 0xFFFFFFFFu)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<double>(value);
}

std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// What printf writes for NaN and the infinities.
std::string printfNonFinite(double value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string doubleToText(double value) { return numberText(value, 15, false); }

std::string singleToText(float value) { return numberText(static_cast<double>(value), 7, false); }

std::string singleToRoundTripText(float value)
{
    for (int precision = 7; precision < 9; ++precision) {
        std::string text = numberText(static_cast<double>(value), precision, false);
        if (static_cast<float>(val(text)) == value)
            return text;
    }
    return numberText(static_cast<double>(value), 9, false);
}

std::string signedNumberText(double value) { return numberText(value, 15, true); }

std::string signedNumberText(float value) { return numberText(static_cast<double>(value), 7, true); }

std::string signedShortestText(double value)
{
    if (!std::isfinite(value) || value == 0)
        return signedNumberText(value);
    const double magnitude = std::fabs(value);
    std::string text;
    for (int precision = 15; precision <= 17; ++precision) {
        text = magnitudeText(magnitude, precision, false, 15);
        if (parseNumber(text) == magnitude)
            break;
    }
    return (value < 0 ? "-" : " ") + text;
}

std::string signedNumberText(std::int64_t value)
{
    if (value < 0)
        return std::to_string(value);
    std::string out(1, ' ');
    out += std::to_string(value);
    return out;
}

namespace {

// The text without blanks, tabs and line feeds, which Val ignores wherever they stand.
std::string withoutBlanks(std::string_view text)
{
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n')
            clean += c;
    return clean;
}

}  // namespace

double val(std::string_view text)
{
    const std::string clean = withoutBlanks(text);
    if (clean.size() >= 2 && clean[0] == '&') {
        const char kind = clean[1];
        if (kind == 'H' || kind == 'h')
            return radixValue(std::string_view(clean).substr(2), 16);
        if (kind == 'O' || kind == 'o')
            return radixValue(std::string_view(clean).substr(2), 8);
        if (isDigit(kind))
            return radixValue(std::string_view(clean).substr(1), 8);
        return 0;
    }
    const std::size_t length = numberPrefix(clean, true);
    return length ? decimalValue(std::string_view(clean).substr(0, length)) : 0.0;
}

double leadingDecimalNumber(std::string_view text)
{
    const std::string clean = withoutBlanks(text);
    const std::size_t length = numberPrefix(clean, false);
    return length ? decimalValue(std::string_view(clean).substr(0, length)) : 0.0;
}

std::optional<double> parseNumber(std::string_view text)
{
    const std::string_view trimmed = trimBlanks(text);
    const std::size_t length = numberPrefix(trimmed, false);
    if (length == 0 || length != trimmed.size())
        return std::nullopt;
    return decimalValue(trimmed);
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5)
        return lower + 1;
    if (fraction < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

std::optional<std::int16_t> toInt16(double value)
{
    const double rounded = roundHalfEven(value);
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

std::optional<std::int32_t> toInt32(double value)
{
    const double rounded = roundHalfEven(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

std::optional<std::int16_t> toInt16(std::int64_t value)
{
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

std::optional<std::int32_t> toInt32(std::int64_t value)
{
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int16_t> textToInt16(std::string_view text)
{
    const auto number = parseNumber(text);
    return number ? toInt16(*number) : std::nullopt;
}

std::optional<std::int32_t> textToInt32(std::string_view text)
{
    const auto number = parseNumber(text);
    return number ? toInt32(*number) : std::nullopt;
}

std::string formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return printfNonFinite(value);
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return {};
    return std::string(buffer, end);
}

std::string formatFixed2(double value) { return formatFixed(value, 2); }

std::string formatExponent(double value, int decimals, int minExponentDigits)
{
    if (!std::isfinite(value))
        return printfNonFinite(value);
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, decimals);
    if (ec != std::errc())
        return {};
    std::string text(buffer, end);
    const std::size_t e = text.find('e');
    const std::size_t digitsStart = e + 2;  // after "e" and the sign
    const std::size_t digits = text.size() - digitsStart;
    if (digits < static_cast<std::size_t>(minExponentDigits))
        text.insert(digitsStart, static_cast<std::size_t>(minExponentDigits) - digits, '0');
    return text;
}

std::string formatExp8(double value) { return formatExponent(value, 8); }

}  // namespace r41
