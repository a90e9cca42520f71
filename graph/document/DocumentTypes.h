#pragma once

#include <QString>

#include <cstdint>

// Values shared by the graph documents and the main window: document kinds,
// the pen layout of a document chart, the empty-point markers, the chart's
// action codes and table annotations, and the axis labels that record a
// document's kind and views in its plot file.
namespace TestType {
constexpr std::int16_t None = 0, Amplitude = 1, Impedance = 2, Reactance = 3;
}

namespace PenSubsetGroup {
constexpr int Pens = 10;
constexpr int Subsets = 40;
constexpr int Points = 1024;
// Pen p owns subsets p, p + 10, p + 20 and p + 30.
constexpr int MainOffset = 0, AltOffset = 10, HalfPhaseOffset = 20, FullPhaseOffset = 30;
}  // namespace PenSubsetGroup

constexpr float NoDataValue = -65536.0f;
constexpr double NoPhaseValue = 65536;

namespace ChartAction {
constexpr int Redraw = 0, RedrawFast = 3, Metafile = 13, Bitmap = 15, FullView = 19, Jpeg = 22;
}

namespace ChartTable {
constexpr int InfoTable = 0, MaskTable = 1, VersionTable = 2;
}

namespace AxisLabel {
inline const QString Frequency = QStringLiteral("Frequency - Hz");
inline const QString Unused = QStringLiteral("X");
inline const QString AmplitudeGain = QStringLiteral("Amplitude Gain - dB");
inline const QString AmplitudeLoss = QStringLiteral("Amplitude Loss - dB");
inline const QString Impedance = QStringLiteral("Modulus of Impedance - Ohms");
inline const QString Admittance = QStringLiteral("Modulus of Admittance - Siemens");
inline const QString Reactance = QStringLiteral("Reactance X - Ohms");
inline const QString Susceptance = QStringLiteral("Susceptance B - Siemens");
inline const QString Phase = QStringLiteral("Phase - Degrees");
inline const QString Conductance = QStringLiteral("Conductance G - Siemens");
inline const QString Resistance = QStringLiteral("Resistance R - Ohms");
}  // namespace AxisLabel

// The items of a document's custom pop-up menu.
namespace GraphMenuItem {
constexpr int TestSettings = 0, ViewOptions = 1, AddText = 2, PztAnalysis = 3, AdmittanceLoop = 4, ViewMenu = 5,
              PhaseMenu = 6, MarkDataPoints = 7, Cut = 8, Copy = 9, Paste = 10, ZoomExtents = 11, UndoZoom = 12,
              RedoZoom = 13, Export = 14, Properties = 15, Count = 16;
}

// Chart codes of the pens' line types and of the sweep cursor.
namespace ChartCode {
constexpr int LinePlain = 12, LineThick = 5, LineSolid = 0;
constexpr int CursorShown = 0, CursorHidden = 1000;
constexpr int MenuShown = 0, MenuGreyed = 1, MenuHidden = 2;
}  // namespace ChartCode

// The extension of a document kind's plot file.
QString PlotFileExtension(std::int16_t testType);

// A path without the extension of its file name: the file name (after the last
// "/" or "\") is cut at its first "."; dots in folder names stay.
QString DropFileExtension(const QString& path);
