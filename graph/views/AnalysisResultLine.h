#pragma once

#include "AnalysisOptionFlags.h"

#include <QString>

#include <array>

// The line of resonance text that goes into a document: a resonance part R
// for one pen, a capacitance part C for one pen, and R ": " C when both are
// there. The analysis dialog and the instrument's script build it alike; only
// the blank after the Q value differs (the dialog writes one, a script not).
namespace AnalysisResultLine {

// A figure as the user reads it: two decimals with the digit grouping and
// signs of the user's locale (4,000,000.00 in an English one).
QString Number(double value);

enum class AfterQ { Blank, Nothing };

// The five figures of a pen's resonance as texts, in the order of
// AnalysisOptionFlags::Order: upper half-power frequency (F1), lower (F2),
// resonant frequency, resonant impedance and Q.
using FigureTexts = std::array<QString, 5>;
FigureTexts Figures(double dblUpper3dBFrequency, double dblLower3dBFrequency, double dblResonantFrequency,
                    double dblResonantImpedance, double dblQFactor);

// "2) [Pen 2] - Fr:1,234,567.00 Hz Q:45.67" for pen index 1; "" when no
// figure is chosen.
QString ResonancePart(int pen, const QString& legend, AnalysisOptionFlags chosen, const FigureTexts& figures,
                      AfterQ afterQ);

// "2) [Pen 2] - Clf at 1,000.00 Hz = 2.35nF" for pen index 1; the capacitance
// text carries its prefix letter and unit.
QString CapacitancePart(int pen, const QString& legend, const QString& frequencyText, const QString& capacitanceText);

// R alone, C alone, R ": " C, or "".
QString Join(const QString& resonance, const QString& capacitance);

}  // namespace AnalysisResultLine
