#pragma once

#include <span>

#include <QString>

#include "chart/ChartState.h"

namespace r41 {
struct ReadRefusal;
}

// The property surface of the scientific graph control, without any window.
//
// Properties keep the control's names: a property is read with Name(...) and
// written with setName(..., value). Indexed properties take their indexes first.
// Every value reads back exactly as written. An index out of its range throws
// std::out_of_range; a value out of its range throws std::invalid_argument; in
// both cases nothing changes.
//
// The per-axis properties (YAxisLabel, YAxisScaleControl, ManualScaleControlY,
// ManualMinY, ManualMaxY, NullDataValueY, UnitPrefixes) act on the axis chosen
// with WorkingAxis; the table annotation properties (TARows, TAColumns, TAText,
// ...) act on the table chosen with WorkingTable.
namespace chart {

enum class SGArray { XData, YData };

class SciGraphModel {
public:
    SciGraphModel() = default;

    const ChartState& state() const { return state_; }
    // Replaces the whole state at once (used by the loader).
    void replaceState(ChartState state) { state_ = std::move(state); }

    // --- Data -------------------------------------------------------------
    int Subsets() const { return state_.subsets; }
    void setSubsets(int count);  // 1 to 40
    int Points() const { return state_.points; }
    void setPoints(int count);  // 1 to 1024

    float XData(int subset, int point) const;
    void setXData(int subset, int point, float value);
    float YData(int subset, int point) const;
    void setYData(int subset, int point, float value);

    // Block write into the X or Y array seen as one run of 40 * 1024 values
    // (subset s, point p at s * 1024 + p).
    void SGvsetEx(SGArray array, int start, std::span<const float> values);

    // --- Per subset -------------------------------------------------------
    QString SubsetLabels(int subset) const;
    void setSubsetLabels(int subset, const QString& text);
    ColorRef SubsetColors(int subset) const;
    void setSubsetColors(int subset, ColorRef color);
    int SubsetLineTypes(int subset) const;
    void setSubsetLineTypes(int subset, int type);
    int SubsetPointTypes(int subset) const;
    void setSubsetPointTypes(int subset, int type);

    // Written per subset: value s draws subset s, -1 hides subset `index`.
    // Read back as the drawn subsets below Subsets in increasing order;
    // entries after the last drawn subset read 0.
    int RandomSubsetsToGraph(int index) const;
    void setRandomSubsetsToGraph(int index, int value);
    // Same convention for the subsets listed in the legend.
    int LegendSubsets(int index) const;
    void setLegendSubsets(int index, int value);

    bool MarkDataPoints() const { return state_.look.markDataPoints; }
    void setMarkDataPoints(bool on) { state_.look.markDataPoints = on; }

    // --- X axis -----------------------------------------------------------
    QString XAxisLabel() const { return state_.xAxis.label; }
    void setXAxisLabel(const QString& text) { state_.xAxis.label = text; }
    int XAxisScaleControl() const { return state_.xAxis.scaleControl; }
    void setXAxisScaleControl(int value);  // 1 linear, 2 logarithmic
    int ManualScaleControlX() const { return state_.xAxis.manualScaleControl; }
    void setManualScaleControlX(int value);  // 0 automatic, 3 manual
    double ManualMinX() const { return state_.xAxis.manualMin; }
    void setManualMinX(double value) { state_.xAxis.manualMin = value; }
    double ManualMaxX() const { return state_.xAxis.manualMax; }
    void setManualMaxX(double value) { state_.xAxis.manualMax = value; }

    // --- Y axes (through WorkingAxis) -------------------------------------
    int WorkingAxis() const { return state_.workingAxis; }
    void setWorkingAxis(int axis);  // 0 to 3
    QString YAxisLabel() const { return yAxis().label; }
    void setYAxisLabel(const QString& text) { yAxis().label = text; }
    int YAxisScaleControl() const { return yAxis().scaleControl; }
    void setYAxisScaleControl(int value);
    int ManualScaleControlY() const { return yAxis().manualScaleControl; }
    void setManualScaleControlY(int value);
    double ManualMinY() const { return yAxis().manualMin; }
    void setManualMinY(double value) { yAxis().manualMin = value; }
    double ManualMaxY() const { return yAxis().manualMax; }
    void setManualMaxY(double value) { yAxis().manualMax = value; }
    double NullDataValueY() const { return yAxis().nullDataValue; }
    void setNullDataValueY(double value) { yAxis().nullDataValue = value; }
    QString UnitPrefixes() const { return yAxis().unitPrefixes; }
    void setUnitPrefixes(const QString& text) { yAxis().unitPrefixes = text; }
    // Number of consecutive subsets drawn against each axis (10 each by default).
    int MultiAxesSubsets(int axis) const;
    void setMultiAxesSubsets(int axis, int count);

    // --- Zoom -------------------------------------------------------------
    // Limits are in axis units: the base-10 logarithm on a logarithmic axis.
    // X is the X axis (TX the same for the top edge), Y the first Y axis that
    // draws something and RY the second one; the other Y axes zoom by the
    // same fraction as Y. Writing a limit stores it; ZoomActive = true shows
    // the stored window. After a box zoom or a full view (SGactions 19) the
    // limits read as what is shown.
    bool ZoomActive() const { return state_.zoom.active; }
    void setZoomActive(bool on) { state_.zoom.active = on; }
    double ZoomMinX() const { return state_.zoom.minX; }
    void setZoomMinX(double v) { state_.zoom.minX = v; }
    double ZoomMaxX() const { return state_.zoom.maxX; }
    void setZoomMaxX(double v) { state_.zoom.maxX = v; }
    double ZoomMinY() const { return state_.zoom.minY; }
    void setZoomMinY(double v) { state_.zoom.minY = v; }
    double ZoomMaxY() const { return state_.zoom.maxY; }
    void setZoomMaxY(double v) { state_.zoom.maxY = v; }
    double ZoomMinRY() const { return state_.zoom.minRY; }
    void setZoomMinRY(double v) { state_.zoom.minRY = v; }
    double ZoomMaxRY() const { return state_.zoom.maxRY; }
    void setZoomMaxRY(double v) { state_.zoom.maxRY = v; }
    double ZoomMinTX() const { return state_.zoom.minTX; }
    void setZoomMinTX(double v) { state_.zoom.minTX = v; }
    double ZoomMaxTX() const { return state_.zoom.maxTX; }
    void setZoomMaxTX(double v) { state_.zoom.maxTX = v; }
    // Applies a zoom window given in axis units of X and of the first Y axis
    // (what a box zoom does); fills the right-axis and top-axis pairs too.
    void applyZoomWindow(double minX, double maxX, double minY, double maxY);
    // Back to the full view: ZoomActive false, limits = the full view's.
    void showFullView();

    // --- Texts ------------------------------------------------------------
    QString MainTitle() const { return state_.mainTitle; }
    void setMainTitle(const QString& text) { state_.mainTitle = text; }
    QString SubTitle() const { return state_.subTitle; }
    void setSubTitle(const QString& text) { state_.subTitle = text; }
    QString TXAxisLabel() const { return state_.txAxisLabel; }
    void setTXAxisLabel(const QString& text) { state_.txAxisLabel = text; }
    QString StoredTexts(int index) const;
    void setStoredTexts(int index, const QString& text);
    QString PenLockTexts(int index) const;
    void setPenLockTexts(int index, const QString& text);

    // --- Table annotations (through WorkingTable) --------------------------
    int WorkingTable() const { return state_.workingTable; }
    void setWorkingTable(int table);  // 0 to 2
    int TARows() const { return table().rows; }
    void setTARows(int rows);
    int TAColumns() const { return table().columns; }
    void setTAColumns(int columns);
    QString TAText(int row, int column) const;
    void setTAText(int row, int column, const QString& text);
    QString TAFonts(int row, int column) const;
    void setTAFonts(int row, int column, const QString& font);
    int TAJustification(int row, int column) const;
    void setTAJustification(int row, int column, int value);
    int TATextSize() const { return table().textSize; }
    void setTATextSize(int percent);
    bool ShowTableAnnotation() const { return table().shown; }
    void setShowTableAnnotation(bool on) { table().shown = on; }
    // 0 to 3: inside the plot's top-left, top-right, bottom-left, bottom-right
    // corner; 4: centred below the titles.
    int TALocation() const { return table().location; }
    void setTALocation(int value);
    // 0 no background, 1 the graph's back colour, any other value a colour.
    ColorRef TABackColor() const { return table().backColor; }
    void setTABackColor(ColorRef value) { table().backColor = value; }
    int TABorder() const { return table().border; }
    void setTABorder(int value);
    bool TAHeaderColumn() const { return table().headerColumn; }
    void setTAHeaderColumn(bool on) { table().headerColumn = on; }

    // --- Sweep line -------------------------------------------------------
    double VertLineAnnotation(int index) const;
    void setVertLineAnnotation(int index, double x);
    ColorRef VertLineAnnotationColor(int index) const;
    void setVertLineAnnotationColor(int index, ColorRef color);
    int VertLineAnnotationType(int index) const;
    void setVertLineAnnotationType(int index, int type);  // 0 drawn, 1000 not drawn

    // --- Custom pop-up menu -----------------------------------------------
    // Item texts "caption|entry 1|entry 2" make a submenu whose entries are
    // numbered from 1; sub-item 0 is the item itself.
    QString CustomMenuText(int item) const;
    void setCustomMenuText(int item, const QString& text);
    int CustomMenu(int item, int subItem) const;
    void setCustomMenu(int item, int subItem, int state);  // 0 shown, 1 greyed, 2 hidden
    int CustomMenuState(int item, int subItem) const;
    void setCustomMenuState(int item, int subItem, int state);  // 1 checked, 0 not

    // --- Look -------------------------------------------------------------
    int ViewingStyle() const { return state_.look.viewingStyle; }
    void setViewingStyle(int value);
    bool ShowLegend() const { return state_.look.showLegend; }
    void setShowLegend(bool on) { state_.look.showLegend = on; }
    int LegendLocation() const { return state_.look.legendLocation; }
    void setLegendLocation(int value);
    int LegendStyle() const { return state_.look.legendStyle; }
    void setLegendStyle(int value) { state_.look.legendStyle = value; }
    QString MainTitleFont() const { return state_.look.mainTitleFont; }
    void setMainTitleFont(const QString& face) { state_.look.mainTitleFont = face; }
    QString SubTitleFont() const { return state_.look.subTitleFont; }
    void setSubTitleFont(const QString& face) { state_.look.subTitleFont = face; }
    QString LabelFont() const { return state_.look.labelFont; }
    void setLabelFont(const QString& face) { state_.look.labelFont = face; }
    int FontSize() const { return state_.look.fontSize; }
    void setFontSize(int value);
    int FontSizeGlobalCntl() const { return state_.look.fontSizeGlobalCntl; }
    void setFontSizeGlobalCntl(int value) { state_.look.fontSizeGlobalCntl = value; }
    ColorRef TickColor() const { return state_.look.tickColor; }
    void setTickColor(ColorRef color) { state_.look.tickColor = color; }
    ColorRef GraphBackColor() const { return state_.look.graphBackColor; }
    void setGraphBackColor(ColorRef color) { state_.look.graphBackColor = color; }
    ColorRef DeskColor() const { return state_.look.deskColor; }
    void setDeskColor(ColorRef color) { state_.look.deskColor = color; }
    int LayoutWidth() const { return state_.layoutWidth; }
    void setLayoutWidth(int width) { state_.layoutWidth = width; }

    // --- Image arguments of SGactions --------------------------------------
    double SGnarg1() const { return state_.narg1; }
    void setSGnarg1(double value) { state_.narg1 = value; }
    double SGnarg2() const { return state_.narg2; }
    void setSGnarg2(double value) { state_.narg2 = value; }
    QString SGstrarg1() const { return state_.strarg1; }
    void setSGstrarg1(const QString& text) { state_.strarg1 = text; }

    // --- Save and load ----------------------------------------------------
    // Writes the whole state; false when the file cannot be written.
    bool SGsavetofile(const QString& path) const;
    // Reads a saved state; false (and the chart unchanged) when the file is
    // refused (`refusal`, when given, says why: ChartFile::load) or on
    // anything malformed.
    bool SGloadfromfile(const QString& path, r41::ReadRefusal* refusal = nullptr);

protected:
    ChartState state_;

private:
    YAxisSettings& yAxis() { return state_.yAxis[state_.workingAxis]; }
    const YAxisSettings& yAxis() const { return state_.yAxis[state_.workingAxis]; }
    TableAnnotation& table() { return state_.table[state_.workingTable]; }
    const TableAnnotation& table() const { return state_.table[state_.workingTable]; }
};

}  // namespace chart
