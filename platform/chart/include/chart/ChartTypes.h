#pragma once

#include <cstdint>

#include <QColor>

// Codes and limits of the scientific graph control.
namespace chart {

// A colour as the control stores it: red in the low byte, then green, then blue
// (red + 256 * green + 65536 * blue).
using ColorRef = std::int32_t;

constexpr ColorRef rgb(int red, int green, int blue)
{
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
QColor toQColor(ColorRef color);
ColorRef fromQColor(const QColor& color);

constexpr int kMaxSubsets = 40;
constexpr int kMaxPoints = 1024;
constexpr int kYAxisCount = 4;
constexpr int kTableCount = 3;
constexpr int kTableMaxRows = 32;
constexpr int kTableMaxColumns = 32;
constexpr int kVertLineCount = 4;
constexpr int kMenuItemCount = 32;
constexpr int kMenuSubItemCount = 32;
constexpr int kTextListSize = 1024;  // entries 0 to 1023 of StoredTexts and PenLockTexts

// Values of SGactions.
namespace action {
constexpr int Redraw = 0;
constexpr int RedrawPoints = 3;  // redraw after new points; same as Redraw here
constexpr int Metafile = 13;
constexpr int Bitmap = 15;
constexpr int FullView = 19;
constexpr int Jpeg = 22;
}  // namespace action

// Event numbers of the control's event interface.
namespace event {
constexpr int DataPointHover = 13;
constexpr int ZoomApplied = 20;
constexpr int ZoomRestored = 21;
constexpr int ChartChanged = 25;
constexpr int CustomMenuChosen = 36;
}  // namespace event

// XAxisScaleControl and YAxisScaleControl.
namespace scale {
constexpr int Linear = 1;
constexpr int Logarithmic = 2;
}  // namespace scale

// ManualScaleControlX and ManualScaleControlY.
namespace manualscale {
constexpr int Automatic = 0;
constexpr int MinMax = 3;
}  // namespace manualscale

// SubsetLineTypes.
namespace linetype {
constexpr int ThinSolid = 0;
constexpr int Dash = 1;
constexpr int Dot = 2;
constexpr int DashDot = 3;
constexpr int DashDotDot = 4;
constexpr int MediumSolid = 5;
constexpr int MediumDash = 6;
constexpr int MediumDot = 7;
constexpr int ThickSolid = 8;
constexpr int ThickDash = 9;
constexpr int ThickDot = 10;
constexpr int ExtraThickSolid = 11;
constexpr int Solid = 12;  // the normal pen: 1.5 pixels, solid
constexpr int Last = 12;
}  // namespace linetype

// SubsetPointTypes: the symbols drawn at each point when MarkDataPoints is on.
namespace pointtype {
constexpr int Plus = 0;
constexpr int Cross = 1;
constexpr int Dot = 2;
constexpr int SolidDot = 3;
constexpr int Square = 4;
constexpr int SolidSquare = 5;
constexpr int Diamond = 6;
constexpr int SolidDiamond = 7;
constexpr int UpTriangle = 8;
constexpr int SolidUpTriangle = 9;
constexpr int DownTriangle = 10;
constexpr int SolidDownTriangle = 11;
constexpr int Last = 11;
}  // namespace pointtype

// CustomMenu states and CustomMenuState ticks.
namespace menustate {
constexpr int Shown = 0;
constexpr int Greyed = 1;
constexpr int Hidden = 2;
constexpr int Unchecked = 0;
constexpr int Checked = 1;
}  // namespace menustate

// VertLineAnnotationType.
namespace vertline {
constexpr int Drawn = 0;
constexpr int NotDrawn = 1000;
}  // namespace vertline

// LegendLocation.
namespace legend {
constexpr int Top = 0;
constexpr int Bottom = 1;
constexpr int Left = 2;
constexpr int Right = 3;
}  // namespace legend

// ViewingStyle.
namespace viewing {
constexpr int Colour = 0;
constexpr int Monochrome = 1;
constexpr int MonochromeSymbols = 2;
}  // namespace viewing

// FontSize.
namespace fontsize {
constexpr int Large = 0;
constexpr int Medium = 1;
constexpr int Small = 2;
}  // namespace fontsize

}  // namespace chart
