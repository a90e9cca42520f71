/*
 * Builds the resonance text line from a pen's figures. Figures turns five doubles into locale
 * texts through Number, and ResonancePart keeps the chosen ones in Order behind a pen prefix.
 * CapacitancePart writes the capacitance part, and Join glues the two. Callers build both parts
 * first, then Join them; an empty part means that part is absent.
 */
#include "AnalysisResultLine.h"

#include <QLocale>

namespace AnalysisResultLine {

namespace {

// The pen index is zero-based but shown one-based: pen 1 with legend "Pen 2" gives "2) [Pen 2] -
// ".
QString PenPrefix(int pen, const QString& legend)
{
    return QString::number(pen + 1) + QStringLiteral(") [") + legend + QStringLiteral("] - ");
}

}  // namespace

QString Number(double value)
{
    return QLocale().toString(value, 'f', 2);
}

FigureTexts Figures(double dblUpper3dBFrequency, double dblLower3dBFrequency, double dblResonantFrequency,
                    double dblResonantImpedance, double dblQFactor)
{
    return {Number(dblUpper3dBFrequency), Number(dblLower3dBFrequency), Number(dblResonantFrequency),
            Number(dblResonantImpedance), Number(dblQFactor)};
}

QString ResonancePart(int pen, const QString& legend, AnalysisOptionFlags chosen, const FigureTexts& figures,
                      AfterQ afterQ)
{
    static const char* const names[] = {"F1:", "F2:", "Fr:", "Zr:", "Q:"};
    // The Q slot holds no unit, only the trailing blank for AfterQ::Blank or nothing for
    // AfterQ::Nothing, so a line ending in Q has or lacks one final space.
    const QString units[] = {QStringLiteral(" Hz "), QStringLiteral(" Hz "), QStringLiteral(" Hz "),
                             QStringLiteral(" Ohms "), afterQ == AfterQ::Blank ? QStringLiteral(" ") : QString()};
    QString items;
    // names, units, Order and figures share one index, so index 4 is always Q; an unchosen figure
    // is skipped whole, leaving no stray separator.
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (chosen.Has(AnalysisOptionFlags::Order[i]))
            items += QLatin1String(names[i]) + figures[i] + units[i];
    }
    // The prefix is added only when some figure was chosen, so Join can tell a missing part by its
    // emptiness.
    return items.isEmpty() ? QString() : PenPrefix(pen, legend) + items;
}

QString CapacitancePart(int pen, const QString& legend, const QString& frequencyText, const QString& capacitanceText)
{
    return PenPrefix(pen, legend) + QStringLiteral("Clf at ") + frequencyText + QStringLiteral(" Hz = ") +
           capacitanceText;
}

QString Join(const QString& resonance, const QString& capacitance)
{
    if (resonance.isEmpty())
        return capacitance;
    if (capacitance.isEmpty())
        return resonance;
    return resonance + QStringLiteral(": ") + capacitance;
}

}  // namespace AnalysisResultLine
