/*
 * Turns one pen's points into clipboard text and reads such text back, checking all of it before
 * anything is pasted. Text writes the header line through HeaderField and each point through
 * NumberText. Parse reads the header with ReadHeader, checks the kinds with CanPaste, then cuts
 * each following line with SplitData and reads its five fields through fieldValue. Pasteable
 * applies the same header checks without reading any point line. Failures come back as message
 * text in a ParseResult, not as exceptions.
 */
#include "LineDataText.h"

#include "DocumentTypes.h"

#include "common/NumberText.h"

#include <cmath>

namespace LineDataText {

namespace {

// A field read as the leading number of its text; nothing when it does not
// fit a single (the chart keeps singles).
std::optional<float> fieldValue(const QString& field)
{
    // The finiteness check runs after the narrowing cast, so it refuses a number too large for a
    // float as well as one that is not finite.
    const float value = static_cast<float>(r41::val(field.toStdString()));
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Leading and trailing blanks removed (tabs stay: they separate the fields).
QString trimBlanks(const QString& text)
{
    // Only spaces are trimmed; for example "  X\tL\t1 " becomes "X\tL\t1".
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' '))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

QString lineError(const char* what, int line)
{
    return QStringLiteral("Line %1 of the pasted data %2.").arg(line).arg(QLatin1String(what));
}

}  // namespace

QString NumberText(float value)
{
    return QString::fromStdString(r41::singleToRoundTripText(value));
}

QString HeaderField(const QString& text)
{
    QString field = text;
    // Without this a legend such as "a\tb" would add a field to the header line, and a CR LF would
    // end the header early; it becomes "a b".
    for (QChar c : {QChar('\t'), QChar('\r'), QChar('\n')})
        field.replace(c, QLatin1Char(' '));
    return field;
}

QString Text(const Header& header, const std::vector<Point>& points)
{
    QString text = HeaderField(header.axisLabel) + QLatin1Char('\t') + HeaderField(header.legend) +
                   QLatin1Char('\t') + QString::number(header.kind) + LineEnd;
    for (const Point& p : points) {
        // The field order is the order of Point's members, which is the order Parse reads them
        // back.
        text += NumberText(p.x) + QLatin1Char('\t') + NumberText(p.main) + QLatin1Char('\t') +
                NumberText(p.alternate) + QLatin1Char('\t') + NumberText(p.phaseOrR) + QLatin1Char('\t') +
                NumberText(p.negPhaseOrG) + LineEnd;
    }
    return text;
}

std::optional<Header> ReadHeader(const QString& text)
{
    // The header ends at the first CR LF, so a text with no CR LF at all is never pen data.
    const qsizetype end = text.indexOf(LineEnd);
    if (end < 0)
        return std::nullopt;
    const QString line = trimBlanks(text.left(end));
    const qsizetype first = line.indexOf(QLatin1Char('\t'));
    // The second search starts after the first TAB, so two distinct TABs are needed. For example
    // "Frequency - Hz\tPen 1\t2" gives label "Frequency - Hz", legend "Pen 1" and kind 2.
    const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char('\t'), first + 1);
    if (second < 0)
        return std::nullopt;
    const auto kind = r41::textToInt16(line.mid(second + 1).toStdString());
    if (!kind)
        return std::nullopt;
    return Header{line.left(first), line.mid(first + 1, second - first - 1), *kind};
}

bool CanPaste(int source, int target)
{
    // Every other pairing is refused, including amplitude data going into an impedance document.
    return source == target || (source == TestType::Impedance && target == TestType::Reactance) ||
           (source == TestType::Reactance && target == TestType::Impedance);
}

bool Pasteable(const QString& text, int target)
{
    const std::optional<Header> header = ReadHeader(text);
    // An empty X axis label is refused here as it is in Parse, so Pasteable and Parse agree on
    // every header.
    return header && !header->axisLabel.isEmpty() && CanPaste(header->kind, target);
}

bool SplitData(const QString& line, QString& x, QString& y1, QString& y2, QString& y3, QString& y4)
{
    // Only the first four fields must end at a TAB. For example "1\t2\t3\t4\t5" fills the five
    // strings with 1 to 5, and any further TAB stays inside y4.
    QString* fields[] = {&x, &y1, &y2, &y3};
    qsizetype start = 0;
    for (QString* field : fields) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'), start);
        if (tab < 0)
            return false;
        *field = line.mid(start, tab - start);
        start = tab + 1;
    }
    y4 = line.mid(start);
    return true;
}

QString TooLongMessage()
{
    return QStringLiteral("The clipboard holds too much text to be the data of a pen.");
}

ParseResult Parse(const QString& text, int target)
{
    // The size check comes first, so an oversized text is refused before any of it is searched.
    if (text.size() > MaxTextLength)
        return {std::nullopt, TooLongMessage()};
    const std::optional<Header> header = ReadHeader(text);
    if (!header || header->axisLabel.isEmpty())
        return {std::nullopt, QStringLiteral("The clipboard holds no pen data.")};
    if (!CanPaste(header->kind, target))
        return {std::nullopt, QStringLiteral("The pen data on the clipboard is of another kind of graph.")};
    // Only this direction needs the phase of every point; other pastes accept points with or
    // without phase.
    const bool needsPhase = header->kind == TestType::Impedance && target == TestType::Reactance;

    Parsed parsed{*header, {}};
    // indexOf cannot fail here because ReadHeader already found this CR LF.
    qsizetype position = text.indexOf(LineEnd) + LineEnd.size();
    int lineNumber = 1;
    // A last fragment of a single character is no line.
    while (text.size() - position > 1) {
        ++lineNumber;
        qsizetype end = text.indexOf(LineEnd, position);
        // A last line without CR LF is still read up to the end of the text.
        if (end < 0)
            end = text.size();
        const QString line = text.mid(position, end - position);
        position = end + LineEnd.size();
        // The limit is checked before a point is added, so 1024 point lines pass and a 1025th line
        // fails.
        if (static_cast<int>(parsed.points.size()) == MaxPoints)
            return {std::nullopt, QStringLiteral("The pen data holds more than %1 points.").arg(MaxPoints)};
        QString fields[5];
        if (!SplitData(line, fields[0], fields[1], fields[2], fields[3], fields[4]))
            return {std::nullopt, lineError("is incomplete", lineNumber)};
        float values[5];
        for (int i = 0; i < 5; ++i) {
            const std::optional<float> value = fieldValue(fields[i]);
            if (!value)
                return {std::nullopt, lineError("holds a number out of range", lineNumber)};
            values[i] = *value;
        }
        // This compares the raw field text, not the number, so "65536.0" counts as a phase and
        // only exactly "65536" means none.
        const bool hasPhase = fields[3] != NoPhaseText;
        if (needsPhase && !hasPhase)
            return {std::nullopt, QStringLiteral("Cannot convert without phase data")};
        parsed.points.push_back({values[0], values[1], values[2], values[3], values[4], hasPhase});
    }
    // On success the error text is empty.
    return {std::move(parsed), QString()};
}

}  // namespace LineDataText
