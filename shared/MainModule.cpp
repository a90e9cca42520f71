#include "MainModule.h"

#include "common/NumberText.h"
#include "common/PathText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace MainModule {
namespace {

constexpr double ValueCap = 2147483646.0;

// The factor of an engineering letter (case as written), or none.
std::optional<double> letterFactor(QChar c)
{
    switch (c.unicode()) {
    case 'c': case 'C': return 100.0;
    case 'k': case 'K': return 1e3;
    case 'M': return 1e6;
    case 'g': case 'G': return 1e9;
    case 't': case 'T': return 1e12;
    case 'm': return 1e-3;
    case 'u': return 1e-6;
    case 'n': return 1e-9;
    case 'p': return 1e-12;
    default: return std::nullopt;
    }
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

}  // namespace

QString ParseEngineeringValue(QString& text)
{
    text = text.trimmed();
    std::string number;
    bool pointSeen = false;
    bool negative = false;
    bool inUnitWord = false;
    double multiplier = 1.0;
    int exponent = 0;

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
        } else if (c == '.') {
            if (!pointSeen)
                number += '.';
            pointSeen = true;
        } else if (const qsizetype length = number.empty() ? 0 : exponentLength(text, i)) {
            // Beyond a few hundred every double is 0 or infinite anyway.
            const double written = r41::val(text.mid(i + 1, length - 1).toStdString());
            exponent = std::clamp(exponent + static_cast<int>(std::clamp(written, -1000.0, 1000.0)), -1000, 1000);
            i += length - 1;
        } else if (c == 'a') {
            if (!pointSeen)
                number += '.';
            pointSeen = true;
            multiplier /= 1e15;
        } else if (const auto factor = letterFactor(c)) {
            if (!pointSeen)
                number += '.';
            pointSeen = true;
            multiplier *= *factor;
        } else if (c.isLetter()) {
            inUnitWord = true;   // a unit such as Ohm, Hz or R: the rest is not read
        }
    }

    double value = r41::val(number) * multiplier * std::pow(10.0, exponent);
    if (negative)
        value = -value;
    return QString::fromStdString(r41::doubleToText(std::min(value, ValueCap)));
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
