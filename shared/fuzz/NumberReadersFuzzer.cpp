// Fuzz target: the number readers of outside text (instrument record fields,
// settings, plot-file test settings, typed boxes).
//
// Checked against the C library's strtod (in the C locale) where their forms
// meet: a text parseNumber accepts, and the decimal number leadingDecimalNumber
// reads, give exactly strtod's value, also beyond the range of a double; val
// agrees with leadingDecimalNumber on decimal texts; signedShortestText reads
// back as the same double; ParseEngineeringValue always gives a finite number.

#include "MainModule.h"

#include "common/NumberText.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

double cStrtod(const std::string& text)
{
    return strtod_l(text.c_str(), nullptr, cLocale());
}

bool sameDouble(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "number readers: %s\n", what);
        std::abort();
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The text without the blanks Val ignores.
std::string withoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (!isBlank(c))
            out += c;
    return out;
}

// strtod reads forms the decimal readers do not: hexadecimal, "inf", "nan" and
// leading white space other than blanks. Such texts are left out of the comparison.
bool strtodReadsMore(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::string_view rest = text.substr(i);
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        return true;
    if (!rest.empty() && (rest[0] == 'i' || rest[0] == 'I' || rest[0] == 'n' || rest[0] == 'N'))
        return true;
    return !text.empty() && (text[0] == '\v' || text[0] == '\f' || text[0] == '\r' || text[0] == '\t' ||
                             text[0] == ' ' || text[0] == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;  // the readers take texts; strtod would stop at the zero byte

    if (const auto parsed = r41::parseNumber(text)) {
        // Only the number between blanks and tabs remains.
        const std::size_t first = text.find_first_not_of(" \t");
        check(sameDouble(*parsed, cStrtod(text.substr(first))), "parseNumber differs from strtod");
    }

    const std::string clean = withoutBlanks(text);
    if (!strtodReadsMore(clean)) {
        const double decimal = r41::leadingDecimalNumber(text);
        check(sameDouble(decimal, cStrtod(clean)) || (decimal == 0 && cStrtod(clean) == 0),
              "leadingDecimalNumber differs from strtod");
        if (clean.find_first_of("&Dd") == std::string::npos)
            check(sameDouble(r41::val(text), decimal), "val differs from leadingDecimalNumber");
    }

    if (size == sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value))
            check(sameDouble(r41::val(r41::signedShortestText(value)), value == 0 ? 0.0 : value),
                  "signedShortestText does not read back");
    }

    QString typed = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QString entered = MainModule::ParseEngineeringValue(typed);
    check(std::isfinite(r41::val(entered.toStdString())), "ParseEngineeringValue gave a value that is not finite");
    return 0;
}
