#include "MainModule.h"

#include "common/NumberText.h"
#include "common/PathText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace MainModule {
namespace {

constexpr double ValueCap = 2147483646.0;
// The lowest value whose result text (15 digits) still reads back as a finite
// number: a negative value beyond it gives this one.
constexpr double LowestValue = -1.79769313486231e308;
// Beyond this many powers of ten every value is 0 or out of range anyway.
constexpr long long ExponentLimit = 100000;

// The power of ten of an engineering letter (case as written), or none.
std::optional<int> letterPower(QChar c)
{
    switch (c.unicode()) {
    case 'c': case 'C': return 2;
    case 'k': case 'K': return 3;
    case 'M': return 6;
    case 'g': case 'G': return 9;
    case 't': case 'T': return 12;
    case 'm': return -3;
    case 'u': return -6;
    case 'n': return -9;
    case 'p': return -12;
    case 'a': return -15;
    default: return std::nullopt;
    }
}

// Capitals that have no meaning and are skipped like blanks.
bool isSkippedCapital(QChar c)
{
    return c == 'U' || c == 'N' || c == 'P' || c == 'A';
}

bool isDigit(QChar c)
{
    return c >= '0' && c <= '9';
}

// Length of an exponent ("e6", "E-3", "e+12") starting at i, or 0.
qsizetype exponentLength(const QString& text, qsizetype i)
{
    if (text[i] != 'e' && text[i] != 'E')
        return 0;
    qsizetype j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-'))
        ++j;
    const qsizetype digitsStart = j;
    while (j < text.size() && isDigit(text[j]))
        ++j;
    return j > digitsStart ? j - i : 0;
}

long long addPowers(long long a, double b)
{
    return std::clamp(a + static_cast<long long>(std::clamp(b, -double(ExponentLimit), double(ExponentLimit))),
                      -ExponentLimit, ExponentLimit);
}

}  // namespace

QString ParseEngineeringValue(QString& text)
{
    text = text.trimmed();
    std::string number;
    bool digitSeen = false;
    bool pointSeen = false;
    bool negative = false;
    bool inUnitWord = false;
    long long power = 0;  // of ten, from exponents and engineering letters

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '-') {
            negative = true;
            continue;
        }
        if (inUnitWord)
            continue;
        if (isDigit(c)) {
            number += static_cast<char>(c.unicode());
            digitSeen = true;
        } else if (c == '.') {
            if (!pointSeen)
                number += '.';
            pointSeen = true;
        } else if (const qsizetype length = digitSeen ? exponentLength(text, i) : 0) {
            power = addPowers(power, r41::val(text.mid(i + 1, length - 1).toStdString()));
            i += length - 1;
        } else if (const auto letter = letterPower(c)) {
            if (!pointSeen)
                number += '.';
            pointSeen = true;
            power = addPowers(power, *letter);
        } else if (digitSeen && c.isLetter() && !isSkippedCapital(c)) {
            inUnitWord = true;  // a unit after the number, such as Ohm, Hz or R: the rest is not read
        }
    }

    // The powers of ten join the number text, so the value is read at its real
    // size: never NaN ("0e400" is 0), infinite only beyond the range of a double.
    double value = r41::val(number + "e" + std::to_string(power));
    if (negative)
        value = -value;
    return QString::fromStdString(r41::doubleToText(std::clamp(value, LowestValue, ValueCap)));
}

QString GetPathPart(const QString& path)
{
    return QString::fromStdString(r41::folderPartWithSeparator(path.toStdString()));
}

QString GetFileNamePart(const QString& path)
{
    return QString::fromStdString(r41::fileNamePart(path.toStdString()));
}

namespace {

bool isRgb(std::int32_t colour)
{
    return colour >= 0 && colour <= 0xFFFFFF;
}

}  // namespace

std::int32_t RedOf(std::int32_t colour)
{
    return isRgb(colour) ? (colour & 0xFF) : -1;
}

std::int32_t GreenOf(std::int32_t colour)
{
    return isRgb(colour) ? ((colour / 256) & 0xFF) : -1;
}

std::int32_t BlueOf(std::int32_t colour)
{
    return isRgb(colour) ? ((colour / 65536) & 0xFF) : -1;
}

std::int32_t ContrastTextColour(std::int32_t colour)
{
    const std::int32_t brightness = 5 * GreenOf(colour) + 2 * RedOf(colour) + BlueOf(colour);
    return brightness <= 400 ? 0xFFFFFF : 0;
}

bool IsRefusedFileNameCharacter(QChar c)
{
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    return refused.contains(c);
}

bool IsValidFileName(const QString& name)
{
    return std::none_of(name.begin(), name.end(), IsRefusedFileNameCharacter);
}

}  // namespace MainModule
