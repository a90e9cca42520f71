/*
 * Implements fmtOut. The format is walked one character at a time: ordinary characters are copied,
 * and each "%" is read into a Conversion by readConversion (flags, width, precision, size,
 * letter). convert then dispatches on the letter to a converter that reads its argument and builds
 * the body. Every converter ends in putField, which lays out padding, sign, prefix, zeros and
 * body. All output goes through one Output, which counts accepted characters and refuses
 * everything after the sink's first refusal; fmtOut's loop stops at that point.
 */
#include "fmtOut.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ferrow {
namespace {

constexpr char kIllegalFormat[] = "[fmtOut: Illegal format]";
constexpr char kNullString[] = "[fmtOut: Null string pointer]";
constexpr char kPlusInfinity[] = "[+infinity]";
constexpr char kMinusInfinity[] = "[-infinity]";
constexpr char kNotANumber[] = "[nan]";

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

// Widths and precisions written as digits stop growing here, so a silly format
// cannot overflow the counter.
constexpr int kFieldLimit = 0x0FFFFFFF;

// Room for the text of one floating-point conversion (digits, point, exponent).
constexpr int kFloatBufferSize = 400;

// Holds one "%" conversion as read. A precision of -1 means none was given, and the converters may
// change sign: '-' for negatives, cleared for unsigned letters.
struct Conversion {
    bool shortSize = false;
    bool longSize = false;
    bool alternate = false;
    bool zeroPadding = false;
    bool leftJustify = false;
    char sign = 0;  // 0, '+', ' ' or '-'
    int width = 0;
    int precision = -1;
    char letter = 0;
};

// The sink with the count of accepted characters; once a character is refused
// nothing more is offered.
class Output {
public:
    Output(CharacterSink sink, void* context) : sink_(sink), context_(context) {}

    bool put(char character)
    {
        if (stopped_)
            return false;
        // Any nonzero result counts as a refusal, and the refused character is not counted.
        if (sink_(static_cast<unsigned char>(character), context_) != 0) {
            stopped_ = true;
            return false;
        }
        ++count_;
        return true;
    }

    void putRepeated(char character, long count)
    {
        for (; count > 0 && put(character); --count) {
        }
    }

    void putText(const char* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length && put(text[i]); ++i) {
        }
    }

    void putText(const char* text) { putText(text, std::strlen(text)); }

    bool stopped() const { return stopped_; }
    int count() const { return count_; }

private:
    CharacterSink sink_;
    void* context_;
    int count_ = 0;
    bool stopped_ = false;
};

// ---- reading a conversion ------------------------------------------------------

const char* readFlags(const char* p, Conversion& conversion)
{
    for (;; ++p) {
        switch (*p) {
        case '-': conversion.leftJustify = true; break;
        case '+': conversion.sign = '+'; break;
        // A blank sets the sign only when "+" has not, and "+" always overrides it, so "% +d" and
        // "%+ d" both show "+".
        case ' ':
            if (conversion.sign == 0)
                conversion.sign = ' ';
            break;
        case '#': conversion.alternate = true; break;
        case '0': conversion.zeroPadding = true; break;
        default: return p;
        }
    }
}

int readDigits(const char*& p)
{
    int value = 0;
    // Every digit is consumed, so p ends on the first non-digit even after the value stops
    // growing.
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value < kFieldLimit)
            value = value * 10 + (*p - '0');
    }
    return value;
}

const char* readWidth(const char* p, Conversion& conversion, va_list* args)
{
    if (*p == '*') {
        int width = va_arg(*args, int);
        if (width < 0) {
            conversion.leftJustify = true;
            // A negative "*" width means left-justify with its magnitude. INT32_MIN has no
            // positive counterpart, so it becomes the limit.
            width = width == INT32_MIN ? kFieldLimit : -width;
        }
        conversion.width = width;
        ++p;
    } else {
        conversion.width = readDigits(p);
    }
    // Left justification pads with blanks on the right, so zero padding is dropped whether "-" or
    // a negative "*" width asked for it.
    if (conversion.leftJustify)
        conversion.zeroPadding = false;
    return p;
}

const char* readPrecision(const char* p, Conversion& conversion, va_list* args)
{
    if (*p != '.')
        return p;
    ++p;
    if (*p == '*') {
        const int precision = va_arg(*args, int);
        // A negative "*" precision counts as none given; a "." with no digits after it reads as
        // precision 0.
        conversion.precision = precision < 0 ? -1 : precision;
        return p + 1;
    }
    conversion.precision = readDigits(p);
    return p;
}

const char* readSize(const char* p, Conversion& conversion)
{
    // Only one size letter is read. With "ll" or "hh" the second letter becomes the conversion
    // letter and gets the illegal-format text.
    if (*p == 'h') {
        conversion.shortSize = true;
        return p + 1;
    }
    if (*p == 'l' || *p == 'L') {
        conversion.longSize = true;
        return p + 1;
    }
    return p;
}

// Reads everything after "%" up to the letter; returns a pointer to the letter
// (which is the terminating zero when the format is cut short).
const char* readConversion(const char* p, Conversion& conversion, va_list* args)
{
    p = readFlags(p, conversion);
    p = readWidth(p, conversion, args);
    p = readPrecision(p, conversion, args);
    p = readSize(p, conversion);
    conversion.letter = *p;
    return p;
}

// ---- output of one field -------------------------------------------------------

// Writes [blanks] [sign] [prefix] [zeros] [body] [blanks]. The field length that
// the padding is measured against is everything after the sign.
void putField(const Conversion& conversion, const char* prefix, long zeros, const char* body,
              std::size_t bodyLength, Output& out)
{
    const long length = static_cast<long>(std::strlen(prefix)) + zeros + static_cast<long>(bodyLength);
    long padding = 0;
    // A field that already fills or exceeds the width gets no padding. Example: width 6, sign '-'
    // and body "42" give length 2 and padding 6 - 2 - 1 = 3, so the output is "   -42".
    if (length <= conversion.width) {
        padding = conversion.width - length - (conversion.sign != 0 ? 1 : 0);
        if (padding < 0)
            padding = 0;
    }
    if (!conversion.leftJustify)
        out.putRepeated(' ', padding);
    if (conversion.sign != 0)
        out.put(conversion.sign);
    out.putText(prefix);
    out.putRepeated('0', zeros);
    out.putText(body, bodyLength);
    if (conversion.leftJustify)
        out.putRepeated(' ', padding);
}

// ---- characters and texts ------------------------------------------------------

void convertCharacter(const Conversion& conversion, va_list* args, Output& out)
{
    // A char argument arrives promoted to int.
    const char character = static_cast<char>(va_arg(*args, int));
    putField(conversion, "", 0, &character, 1, out);
}

void convertText(const Conversion& conversion, va_list* args, Output& out)
{
    const char* text = va_arg(*args, const char*);
    if (text == nullptr)
        text = kNullString;
    // With a precision, at most that many bytes are read, so the text need not end within them.
    const std::size_t length = conversion.precision < 0
        ? std::strlen(text)
        : strnlen(text, static_cast<std::size_t>(conversion.precision));
    putField(conversion, "", 0, text, length, out);
}

// ---- whole numbers -------------------------------------------------------------

std::uint64_t readSigned(Conversion& conversion, va_list* args)
{
    std::int32_t value;
    // With "l" the long is cut to its low 32 bits; with "h" the int is cut to 16 bits and
    // sign-extended.
    if (conversion.longSize)
        value = static_cast<std::int32_t>(va_arg(*args, long));
    else if (conversion.shortSize)
        value = static_cast<std::int16_t>(va_arg(*args, int));
    else
        value = va_arg(*args, int);
    if (value < 0) {
        conversion.sign = '-';
        // Negating in unsigned arithmetic gives the magnitude even for INT32_MIN, which becomes
        // 2147483648.
        return 0u - static_cast<std::uint32_t>(value);
    }
    return static_cast<std::uint32_t>(value);
}

std::uint64_t readUnsigned(Conversion& conversion, va_list* args)
{
    // Unsigned letters never show a sign, so the "+" and " " flags have no effect on them.
    conversion.sign = 0;
    if (conversion.letter == 'p')
        return reinterpret_cast<std::uintptr_t>(va_arg(*args, void*));
    if (conversion.longSize)
        return static_cast<std::uint32_t>(va_arg(*args, unsigned long));
    if (conversion.shortSize)
        return static_cast<std::uint16_t>(va_arg(*args, unsigned));
    return va_arg(*args, unsigned);
}

const char* alternatePrefix(char letter, std::uint64_t value, long zeros)
{
    // Zero gets no prefix, so "%#x" of 0 writes "0".
    if (value == 0)
        return "";
    switch (letter) {
    case 'x': return "0x";
    case 'X':
    case 'p': return "0X";
    case 'o': return zeros > 0 ? "" : "0";  // the first digit is not a zero already
    default: return "";
    }
}

void convertWhole(Conversion& conversion, va_list* args, Output& out)
{
    const char letter = conversion.letter;
    const bool isSigned = letter == 'd' || letter == 'i';
    const std::uint64_t value = isSigned ? readSigned(conversion, args) : readUnsigned(conversion, args);
    const unsigned base = letter == 'o' ? 8 : (letter == 'x' || letter == 'X' || letter == 'p') ? 16 : 10;
    // Only 'x' uses lower-case digits; 'X' and 'p' use upper case.
    const char* digitSet = letter == 'x' ? kLowerDigits : kUpperDigits;

    // Precision 1 makes "%#.0o" of zero still write one "0" digit, since alternatePrefix adds none
    // for zero.
    if (letter == 'o' && conversion.alternate && conversion.precision == 0)
        conversion.precision = 1;

    // Digits from the least significant end, written right to left.
    char digits[24];
    int count = 0;
    // A zero value with precision 0 produces no digits at all, so "%.0d" of 0 writes only padding.
    if (!(value == 0 && conversion.precision == 0)) {
        std::uint64_t rest = value;
        do {
            digits[sizeof digits - 1 - count++] = digitSet[rest % base];
            rest /= base;
        } while (rest != 0);
    }
    // With "0" and no precision, zero padding becomes a precision that fills the width minus the
    // sign. Example: "%05d" of -42 gives precision 4, two zeros, and "-0042". With an explicit
    // precision the "0" flag has no effect.
    if (conversion.precision < 0 && conversion.zeroPadding)
        conversion.precision = conversion.width - (conversion.sign != 0 ? 1 : 0);
    const long zeros = conversion.precision > count ? conversion.precision - count : 0;
    // The prefix is chosen after the zeros, because the octal prefix depends on whether there are
    // any.
    const char* prefix = conversion.alternate ? alternatePrefix(letter, value, zeros) : "";
    putField(conversion, prefix, zeros, digits + sizeof digits - count, static_cast<std::size_t>(count), out);
}

void storeCount(const Conversion& conversion, va_list* args, const Output& out)
{
    // Stores the count of characters accepted so far, in the size that the size letter names.
    if (conversion.shortSize)
        *va_arg(*args, short*) = static_cast<short>(out.count());
    else if (conversion.longSize)
        *va_arg(*args, long*) = out.count();
    else
        *va_arg(*args, int*) = out.count();
}

// ---- floating-point numbers ----------------------------------------------------

// The text of one floating-point conversion as it is built.
struct FloatText {
    char text[kFloatBufferSize];
    int length = 0;
    long double mantissa = 0;  // what is left of the value, scaled so that its next digit is its whole part

    // put has no bounds check; convertFloat checks the longest possible text before building.
    void put(char character) { text[length++] = character; }

    void putDigit()
    {
        // The clamp keeps a whole part of 10 or more from producing a non-digit. After the last
        // digit shown, the mantissa holds the next digit as its whole part, and the caller
        // compares that with 5.
        int digit = static_cast<int>(mantissa);
        if (digit > 9)
            digit = 9;
        put(static_cast<char>('0' + digit));
        mantissa = (mantissa - digit) * 10;
    }
};

// Scales the magnitude to 1 <= m < 10 and returns the decimal exponent; zero
// stays zero with exponent 0.
int normalise(long double& m)
{
    int exponent = 0;
    if (m == 0)
        return 0;
    // Steps of ten decades come first, then single ones, so very large or very small values need
    // few multiplications. Example: 12345 becomes 1.2345 with exponent 4.
    while (m >= 1e11L) {
        m *= 1e-10L;
        exponent += 10;
    }
    while (m >= 10) {
        m *= 0.1L;
        exponent += 1;
    }
    while (m <= 1e-10L) {
        m *= 1e10L;
        exponent -= 10;
    }
    while (m < 1) {
        m *= 10;
        exponent -= 1;
    }
    return exponent;
}

// Adds one to the last digit and carries leftwards over nines and the point.
void roundUp(FloatText& f, bool exponentForm, int& exponent)
{
    // The point is skipped so the carry reaches the digits before it.
    for (int i = f.length - 1; i >= 0; --i) {
        if (f.text[i] == '.')
            continue;
        if (f.text[i] != '9') {
            ++f.text[i];
            return;
        }
        f.text[i] = '0';
    }
    // The carry ran past the first digit: every digit is now a zero.
    if (exponentForm) {
        // Example: 9.96 with "%.1e" builds "9.9" with 6 left over, carries to "0.0", and becomes
        // "1.0" with exponent 1, shown as "1.0e+01".
        f.text[0] = '1';  // the digits move right by one, the last (a zero) drops
        ++exponent;
    } else {
        // Fixed form grows by one digit at the front: 99.96 with "%.1f" becomes "100.0".
        std::memmove(f.text + 1, f.text, static_cast<std::size_t>(f.length));
        f.text[0] = '1';
        ++f.length;
    }
}

void buildExponentDigits(FloatText& f, int precision, bool point)
{
    // Builds precision + 1 digits, with the point after the first.
    for (int i = 0; i <= precision; ++i) {
        f.putDigit();
        if (i == 0 && point)
            f.put('.');
    }
}

// Returns false when the value shows as zeros only and must not be rounded.
bool buildFixedDigits(FloatText& f, int exponent, int precision, bool point)
{
    if (exponent >= 0) {
        // Builds exponent + 1 whole digits, then precision decimals, with the point after the
        // units digit (i == 0). Example: 123.456 with precision 2 builds "123.45", and the 6 left
        // over rounds it to "123.46".
        for (int i = -exponent; i <= precision; ++i) {
            f.putDigit();
            if (i == 0 && point)
                f.put('.');
        }
        return true;
    }
    f.put('0');
    if (point)
        f.put('.');
    // When the first nonzero digit lies at least two places past the last digit shown, the next
    // digit is 0 and no rounding can happen. Example: 0.001 with precision 1 gives "0.0".
    if (exponent < -1 - precision) {
        for (int i = 0; i < precision; ++i)
            f.put('0');
        return false;
    }
    // These are the zeros between the point and the first nonzero digit, which is the normalised
    // mantissa's whole part. Example: 0.06 with precision 1 has exponent -2 and one leading zero,
    // builds "0.0", and the 6 left over rounds it to "0.1".
    const int leadingZeros = -exponent - 1;
    for (int i = 0; i < leadingZeros; ++i)
        f.put('0');
    for (int i = 1; i <= precision - leadingZeros; ++i)
        f.putDigit();
    return true;
}

void stripTrailingZeros(FloatText& f)
{
    // Without a point, trailing zeros are whole-number digits and stay, so "%g" of 100 remains
    // "100".
    if (std::memchr(f.text, '.', static_cast<std::size_t>(f.length)) == nullptr)
        return;
    while (f.length > 0 && f.text[f.length - 1] == '0')
        --f.length;
    if (f.length > 0 && f.text[f.length - 1] == '.')
        --f.length;
}

void appendExponent(FloatText& f, char letter, int exponent)
{
    f.put(letter);
    f.put(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    char digits[8];
    int count = 0;
    int rest = magnitude;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    // The exponent always has at least two digits: 5 shows as "+05", 123 as "+123".
    if (count < 2)
        digits[count++] = '0';
    while (count > 0)
        f.put(digits[--count]);
}

void putBracketText(const Conversion& conversion, const char* text, Output& out)
{
    putField(conversion, "", 0, text, std::strlen(text), out);
}

void convertFloat(Conversion& conversion, va_list* args, Output& out)
{
    double value = va_arg(*args, double);
    // NaN is tested before the sign is taken, so it never gets a '-'.
    if (std::isnan(value)) {
        putBracketText(conversion, kNotANumber, out);
        return;
    }
    if (value < 0) {
        conversion.sign = '-';
        value = -value;
    }
    FloatText f;
    f.mantissa = value;
    if (f.mantissa > DBL_MAX) {
        putBracketText(conversion, kPlusInfinity, out);
        return;
    }
    if (f.mantissa > 0 && f.mantissa < DBL_MIN) {
        putBracketText(conversion, kMinusInfinity, out);
        return;
    }

    const char letter = conversion.letter;
    const bool generalForm = letter == 'g' || letter == 'G';
    int precision = conversion.precision;
    // The default is 6; for g, precision 0 means one significant digit.
    if (precision < 0)
        precision = 6;
    else if (precision == 0 && generalForm)
        precision = 1;

    int exponent = normalise(f.mantissa);
    bool exponentForm = letter == 'e' || letter == 'E';
    if (generalForm) {
        // The form is chosen on the exponent before rounding. For g the precision counts
        // significant digits and is turned into digits after the point. Example: "%g" of 1234567
        // has exponent 6, not below 6, so exponent form with 5 decimals gives "1.23457e+06";
        // 123.456 stays fixed with 6 - 1 - 2 = 3 decimals.
        exponentForm = !(exponent >= -4 && exponent < precision);
        precision = exponentForm ? precision - 1 : precision - 1 - exponent;
    }

    // This bounds the text built below, including a carry digit from rounding. A request such as
    // "%.400f" fails here and writes the illegal-format text without padding.
    const long longest = exponentForm ? precision + 8L : precision + (exponent > 0 ? exponent : 0) + 4L;
    if (longest >= kFloatBufferSize) {
        out.putText(kIllegalFormat);
        return;
    }

    // "#" keeps the point even with no decimals, so "%#.0f" of 3 gives "3.".
    const bool point = precision > 0 || conversion.alternate;
    bool mayRound = true;
    if (exponentForm)
        buildExponentDigits(f, precision, point);
    else
        mayRound = buildFixedDigits(f, exponent, precision, point);
    // Half-way and above rounds the magnitude up, so -2.5 with "%.0f" builds "2" with 5 left over
    // and gives "-3".
    if (mayRound && f.mantissa >= 5)
        roundUp(f, exponentForm, exponent);
    if (generalForm && !conversion.alternate)
        stripTrailingZeros(f);
    if (exponentForm)
        appendExponent(f, (letter == 'E' || letter == 'G') ? 'E' : 'e', exponent);

    long zeros = 0;
    // These zeros go between the sign and the digits; readWidth has already cleared this flag when
    // the field is left-justified.
    if (conversion.zeroPadding) {
        zeros = conversion.width - (conversion.sign != 0 ? 1 : 0) - f.length;
        if (zeros < 0)
            zeros = 0;
    }
    putField(conversion, "", zeros, f.text, static_cast<std::size_t>(f.length), out);
}

// ---- one conversion --------------------------------------------------------------

void convert(Conversion& conversion, va_list* args, Output& out)
{
    switch (conversion.letter) {
    case 'c': convertCharacter(conversion, args, out); break;
    case 's': convertText(conversion, args, out); break;
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p': convertWhole(conversion, args, out); break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': convertFloat(conversion, args, out); break;
    case 'n': storeCount(conversion, args, out); break;
    // An unknown letter writes the illegal-format text, and formatting goes on after it.
    default: out.putText(kIllegalFormat); break;
    }
}

}  // namespace

int fmtOut(const char* format, CharacterSink sink, void* context, va_list args)
{
    va_list walk;
    // Working on one copy passed by pointer lets every helper take arguments from the same list in
    // order, and leaves the caller's list where it was.
    va_copy(walk, args);
    Output out(sink, context);
    const char* p = format;
    while (*p != 0 && !out.stopped()) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            out.put('%');
            ++p;
            continue;
        }
        Conversion conversion;
        p = readConversion(p, conversion, &walk);
        // A format that ends after "%" and its flags writes the illegal-format text and stops
        // there.
        if (conversion.letter == 0) {
            out.putText(kIllegalFormat);
            break;
        }
        // Steps over the conversion letter.
        ++p;
        convert(conversion, &walk, out);
    }
    va_end(walk);
    // Characters refused by the sink, and any after them, are not counted.
    return out.count();
}

}  // namespace ferrow
