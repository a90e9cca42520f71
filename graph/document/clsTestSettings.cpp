/*
 * Writes the eight sweep settings as one comma-joined line and reads them back field by field in
 * the same order. InitaliseFromString passes a single 1-based position through the Read*Field
 * calls, and each call takes the next field from it. A conversion failure throws partway through
 * the sequence.
 */
#include "clsTestSettings.h"

#include "common/NumberText.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace {

// The shortest text that reads back as the same value.
QString numberText(double value)
{
    return QString::fromStdString(r41::signedShortestText(value));
}

QString booleanText(bool value)
{
    // These are the words ReadBooleanField matches, without regard to case.
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace

QString clsTestSettings::SaveToString() const
{
    const QStringList fields{numberText(dblUpperFrequency),
                             numberText(dblLowerFrequency),
                             booleanText(boolUseXAxisExtents),
                             booleanText(boolInvertSweep),
                             QString::fromStdString(r41::signedNumberText(lPoints)),
                             numberText(dblIdleOutputFrequency),
                             numberText(dblSweepSpeed),
                             numberText(dblOutputLevel)};
    return fields.join(QLatin1Char(','));
}

std::int16_t clsTestSettings::InitaliseFromString(const QString& strValues)
{
    // The position is 1-based; ReadField subtracts 1 wherever it indexes the text.
    int position = 1;
    dblUpperFrequency = ReadDoubleField(strValues, position);
    dblLowerFrequency = ReadDoubleField(strValues, position);
    boolUseXAxisExtents = ReadBooleanField(strValues, position);
    boolInvertSweep = ReadBooleanField(strValues, position);
    lPoints = ReadLongField(strValues, position);
    dblIdleOutputFrequency = ReadDoubleField(strValues, position);
    dblSweepSpeed = ReadDoubleField(strValues, position);
    dblOutputLevel = ReadDoubleField(strValues, position);
    // The result is always 0; failures are reported by exceptions.
    return 0;
}

// The field from the 1-based position up to the next ","; the position moves
// past the "," (or past the end when none follows).
QString clsTestSettings::ReadField(const QString& text, int& position)
{
    // Once the text is used up, each further field reads as empty, so a short text still sends
    // every field through its converter.
    if (position > text.size()) {
        position = static_cast<int>(text.size()) + 1;
        return {};
    }
    const qsizetype comma = text.indexOf(QLatin1Char(','), position - 1);
    if (comma < 0) {
        const QString field = text.mid(position - 1);
        position = static_cast<int>(text.size()) + 1;
        return field;
    }
    const QString field = text.mid(position - 1, comma - (position - 1));
    // Trace of "5,3,True": from position 1 the field is "5" and position becomes 3, then the field
    // is "3" and position becomes 5, then no comma follows, so the field is "True" and position
    // becomes 9.
    position = static_cast<int>(comma) + 2;
    return field;
}

double clsTestSettings::ReadDoubleField(const QString& text, int& position)
{
    const QString field = ReadField(text, position);
    const double value = r41::val(field.toStdString());
    if (!std::isfinite(value))
        throw std::invalid_argument("Overflow: \"" + field.toStdString() + "\" is beyond the range of a Double");
    return value;
}

std::int32_t clsTestSettings::ReadLongField(const QString& text, int& position)
{
    const QString field = ReadField(text, position);
    const auto value = r41::textToInt32(field.toStdString());
    if (!value)
        throw std::invalid_argument("Type mismatch: \"" + field.toStdString() + "\" is not a whole number");
    return *value;
}

bool clsTestSettings::ReadBooleanField(const QString& text, int& position)
{
    // Trimming lets " true " match; any other text that parses as a number counts as true unless
    // it is zero.
    const QString field = ReadField(text, position).trimmed();
    if (field.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (field.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    if (const auto number = r41::parseNumber(field.toStdString()))
        return *number != 0;
    throw std::invalid_argument("Type mismatch: \"" + field.toStdString() + "\" is not a Boolean");
}
