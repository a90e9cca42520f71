/*
 * Implements the chart model's properties over one ChartState, state_, that all of them read and
 * write. Indices go through checkIndex, which throws std::out_of_range, and values through
 * checkValue, which throws std::invalid_argument, before anything is stored. Subset, axis,
 * vertical line and menu properties index fixed arrays; table cells and text lists live in maps
 * keyed by position. applyZoomWindow and showFullView keep the zoom fields consistent with the
 * ranges viewRanges computes. Files are read and written whole through ChartFile, and a failed
 * load leaves the state untouched.
 */
#include "chart/SciGraphModel.h"

#include <stdexcept>
#include <string>

#include "chart/ChartFile.h"
#include "chart/ChartRanges.h"

namespace chart {
namespace {

// Both bounds are inclusive: checkIndex(7, 0, 5, "table row") throws "table row index 7 out of
// range".
void checkIndex(int value, int lo, int hi, const char* what)
{
    if (value < lo || value > hi)
        throw std::out_of_range(std::string(what) + " index " + std::to_string(value) + " out of range");
}

// The message names the property and value, for example "Subsets cannot be 0".
void checkValue(bool ok, const char* what, int value)
{
    if (!ok)
        throw std::invalid_argument(std::string(what) + " cannot be " + std::to_string(value));
}

bool isScale(int v) { return v == scale::Linear || v == scale::Logarithmic; }
bool isManualScale(int v) { return v == manualscale::Automatic || v == manualscale::MinMax; }

// Drawn or listed subsets (of the chart's Subsets) read back in increasing
// order; entries after the last read 0.
int readSubsetList(const ChartState& state, bool SubsetStyle::*flag, int index)
{
    // Only subsets below state.subsets are searched. With flags set on subsets 1 and 3, index 0
    // reads 1, index 1 reads 3 and index 2 reads 0.
    checkIndex(index, 0, kMaxSubsets - 1, "subset list");
    int n = 0;
    for (int s = 0; s < state.subsets; ++s) {
        if (state.subset[s].*flag) {
            if (n == index)
                return s;
            ++n;
        }
    }
    return 0;
}

void writeSubsetList(ChartState& state, bool SubsetStyle::*flag, int index, int value)
{
    checkIndex(index, 0, kMaxSubsets - 1, "subset list");
    // Writing never clears other flags. -1 clears the flag of the subset numbered index, and any
    // other value sets the flag of the subset numbered value, so reading back always lists subsets
    // in increasing order whatever positions were written.
    if (value == -1) {
        state.subset[index].*flag = false;
        return;
    }
    checkIndex(value, 0, kMaxSubsets - 1, "subset");
    state.subset[value].*flag = true;
}

}  // namespace

void SciGraphModel::setSubsets(int count)
{
    checkValue(count >= 1 && count <= kMaxSubsets, "Subsets", count);
    // Only the count changes; the data arrays are untouched, so shrinking and growing back brings
    // the old values back.
    state_.subsets = count;
}

void SciGraphModel::setPoints(int count)
{
    checkValue(count >= 1 && count <= kMaxPoints, "Points", count);
    state_.points = count;
}

float SciGraphModel::XData(int subset, int point) const
{
    // Indices are checked against capacity, not the current Subsets and Points, so data beyond
    // them can still be read and set.
    checkIndex(subset, 0, kMaxSubsets - 1, "XData subset");
    checkIndex(point, 0, kMaxPoints - 1, "XData point");
    return state_.xData[ChartState::dataIndex(subset, point)];
}

void SciGraphModel::setXData(int subset, int point, float value)
{
    checkIndex(subset, 0, kMaxSubsets - 1, "XData subset");
    checkIndex(point, 0, kMaxPoints - 1, "XData point");
    state_.xData[ChartState::dataIndex(subset, point)] = value;
}

float SciGraphModel::YData(int subset, int point) const
{
    checkIndex(subset, 0, kMaxSubsets - 1, "YData subset");
    checkIndex(point, 0, kMaxPoints - 1, "YData point");
    return state_.yData[ChartState::dataIndex(subset, point)];
}

void SciGraphModel::setYData(int subset, int point, float value)
{
    checkIndex(subset, 0, kMaxSubsets - 1, "YData subset");
    checkIndex(point, 0, kMaxPoints - 1, "YData point");
    state_.yData[ChartState::dataIndex(subset, point)] = value;
}

void SciGraphModel::SGvsetEx(SGArray array, int start, std::span<const float> values)
{
    const long long total = static_cast<long long>(kMaxSubsets) * kMaxPoints;
    // Checks run in long long, so start plus the block size cannot overflow int. Against a total
    // of 100, start 95 with 6 values gives 101 and throws, while an empty block at start 100
    // copies nothing.
    if (start < 0 || static_cast<long long>(start) + static_cast<long long>(values.size()) > total)
        throw std::out_of_range("SGvsetEx block outside the data array");
    // Any array other than XData writes the y data.
    std::vector<float>& target = (array == SGArray::XData) ? state_.xData : state_.yData;
    std::copy(values.begin(), values.end(), target.begin() + start);
}

QString SciGraphModel::SubsetLabels(int subset) const
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetLabels");
    return state_.subset[subset].label;
}

void SciGraphModel::setSubsetLabels(int subset, const QString& text)
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetLabels");
    state_.subset[subset].label = text;
}

ColorRef SciGraphModel::SubsetColors(int subset) const
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetColors");
    return state_.subset[subset].color;
}

void SciGraphModel::setSubsetColors(int subset, ColorRef color)
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetColors");
    state_.subset[subset].color = color;
}

int SciGraphModel::SubsetLineTypes(int subset) const
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetLineTypes");
    return state_.subset[subset].lineType;
}

void SciGraphModel::setSubsetLineTypes(int subset, int type)
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetLineTypes");
    // The renderer clamps line types anyway, but out-of-range values are refused here.
    checkValue(type >= 0 && type <= linetype::Last, "SubsetLineTypes", type);
    state_.subset[subset].lineType = type;
}

int SciGraphModel::SubsetPointTypes(int subset) const
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetPointTypes");
    return state_.subset[subset].pointType;
}

void SciGraphModel::setSubsetPointTypes(int subset, int type)
{
    checkIndex(subset, 0, kMaxSubsets - 1, "SubsetPointTypes");
    checkValue(type >= 0 && type <= pointtype::Last, "SubsetPointTypes", type);
    state_.subset[subset].pointType = type;
}

int SciGraphModel::RandomSubsetsToGraph(int index) const
{
    return readSubsetList(state_, &SubsetStyle::drawn, index);
}

void SciGraphModel::setRandomSubsetsToGraph(int index, int value)
{
    writeSubsetList(state_, &SubsetStyle::drawn, index, value);
}

int SciGraphModel::LegendSubsets(int index) const
{
    return readSubsetList(state_, &SubsetStyle::inLegend, index);
}

void SciGraphModel::setLegendSubsets(int index, int value)
{
    writeSubsetList(state_, &SubsetStyle::inLegend, index, value);
}

void SciGraphModel::setXAxisScaleControl(int value)
{
    checkValue(isScale(value), "XAxisScaleControl", value);
    state_.xAxis.scaleControl = value;
}

void SciGraphModel::setManualScaleControlX(int value)
{
    checkValue(isManualScale(value), "ManualScaleControlX", value);
    state_.xAxis.manualScaleControl = value;
}

void SciGraphModel::setWorkingAxis(int axis)
{
    checkIndex(axis, 0, kYAxisCount - 1, "WorkingAxis");
    state_.workingAxis = axis;
}

void SciGraphModel::setYAxisScaleControl(int value)
{
    checkValue(isScale(value), "YAxisScaleControl", value);
    yAxis().scaleControl = value;
}

void SciGraphModel::setManualScaleControlY(int value)
{
    checkValue(isManualScale(value), "ManualScaleControlY", value);
    yAxis().manualScaleControl = value;
}

int SciGraphModel::MultiAxesSubsets(int axis) const
{
    checkIndex(axis, 0, kYAxisCount - 1, "MultiAxesSubsets");
    return state_.axisSubsets[axis];
}

void SciGraphModel::setMultiAxesSubsets(int axis, int count)
{
    checkIndex(axis, 0, kYAxisCount - 1, "MultiAxesSubsets");
    // Accepts 0 up to kMaxSubsets inclusive.
    checkValue(count >= 0 && count <= kMaxSubsets, "MultiAxesSubsets", count);
    state_.axisSubsets[axis] = count;
}

void SciGraphModel::applyZoomWindow(double minX, double maxX, double minY, double maxY)
{
    // The immediately called lambda gives the unzoomed ranges from a copy, leaving state_ as it is
    // until the fields below are set.
    const ViewRanges full = viewRanges([this] {
        ChartState s = state_;
        s.zoom.active = false;
        return s;
    }());
    ZoomState& z = state_.zoom;
    // The x window is stored twice, in minX/maxX and minTX/maxTX, with the same values.
    z.minX = z.minTX = minX;
    z.maxX = z.maxTX = maxX;
    z.minY = minY;
    z.maxY = maxY;
    z.active = true;
    const ViewRanges zoomed = viewRanges(state_);
    // With a second shown axis, the right-hand bounds are whatever viewRanges derives for that
    // axis from the new zoom. With only one, they repeat the primary y window.
    if (full.shownAxes.size() > 1) {
        const AxisRange& right = zoomed.y[full.shownAxes[1]];
        z.minRY = right.min;
        z.maxRY = right.max;
    } else {
        z.minRY = minY;
        z.maxRY = maxY;
    }
}

void SciGraphModel::showFullView()
{
    // Zoom is cleared before viewRanges so it returns the full ranges, which are then stored so
    // the zoom fields describe the full view.
    state_.zoom.active = false;
    const ViewRanges full = viewRanges(state_);
    ZoomState& z = state_.zoom;
    z.minX = z.minTX = full.x.min;
    z.maxX = z.maxTX = full.x.max;
    const AxisRange& primary = full.y[full.shownAxes.front()];
    z.minY = primary.min;
    z.maxY = primary.max;
    // The right-hand bounds follow the second shown axis, or the primary one when only one is
    // shown.
    const AxisRange& right = full.y[full.shownAxes.size() > 1 ? full.shownAxes[1] : full.shownAxes.front()];
    z.minRY = right.min;
    z.maxRY = right.max;
}

QString SciGraphModel::StoredTexts(int index) const
{
    checkIndex(index, 0, kTextListSize - 1, "StoredTexts");
    const auto it = state_.storedTexts.find(index);
    return it == state_.storedTexts.end() ? QString() : it->second;
}

void SciGraphModel::setStoredTexts(int index, const QString& text)
{
    checkIndex(index, 0, kTextListSize - 1, "StoredTexts");
    // An empty text erases the entry, so the map holds only non-empty texts and an absent index
    // reads as an empty string.
    if (text.isEmpty())
        state_.storedTexts.erase(index);
    else
        state_.storedTexts[index] = text;
}

QString SciGraphModel::PenLockTexts(int index) const
{
    checkIndex(index, 0, kTextListSize - 1, "PenLockTexts");
    const auto it = state_.penLockTexts.find(index);
    return it == state_.penLockTexts.end() ? QString() : it->second;
}

void SciGraphModel::setPenLockTexts(int index, const QString& text)
{
    checkIndex(index, 0, kTextListSize - 1, "PenLockTexts");
    if (text.isEmpty())
        state_.penLockTexts.erase(index);
    else
        state_.penLockTexts[index] = text;
}

void SciGraphModel::setWorkingTable(int table)
{
    checkIndex(table, 0, kTableCount - 1, "WorkingTable");
    state_.workingTable = table;
}

void SciGraphModel::setTARows(int rows)
{
    // Zero rows, like zero columns, keeps the renderer from drawing the table.
    checkValue(rows >= 0 && rows <= kTableMaxRows, "TARows", rows);
    table().rows = rows;
}

void SciGraphModel::setTAColumns(int columns)
{
    checkValue(columns >= 0 && columns <= kTableMaxColumns, "TAColumns", columns);
    table().columns = columns;
}

namespace {

template <typename T>
T readCell(const std::map<std::pair<int, int>, T>& cells, int row, int column, T fallback)
{
    // Rows and columns are checked against the table maximums, not its current size. A missing
    // cell returns the fallback without being inserted.
    checkIndex(row, 0, kTableMaxRows - 1, "table row");
    checkIndex(column, 0, kTableMaxColumns - 1, "table column");
    const auto it = cells.find({row, column});
    return it == cells.end() ? fallback : it->second;
}

template <typename T>
void writeCell(std::map<std::pair<int, int>, T>& cells, int row, int column, T value)
{
    checkIndex(row, 0, kTableMaxRows - 1, "table row");
    checkIndex(column, 0, kTableMaxColumns - 1, "table column");
    // Inserts or overwrites; an empty value is stored as an entry rather than erased.
    cells[{row, column}] = std::move(value);
}

}  // namespace

QString SciGraphModel::TAText(int row, int column) const
{
    return readCell(table().text, row, column, QString());
}

void SciGraphModel::setTAText(int row, int column, const QString& text)
{
    writeCell(table().text, row, column, text);
}

QString SciGraphModel::TAFonts(int row, int column) const
{
    return readCell(table().fonts, row, column, QString());
}

void SciGraphModel::setTAFonts(int row, int column, const QString& font)
{
    writeCell(table().fonts, row, column, font);
}

int SciGraphModel::TAJustification(int row, int column) const
{
    // A cell with no entry reads 0, which the renderer left-aligns.
    return readCell(table().justification, row, column, 0);
}

void SciGraphModel::setTAJustification(int row, int column, int value)
{
    // 0 is left, 1 centre and 2 right in the renderer.
    checkValue(value >= 0 && value <= 2, "TAJustification", value);
    writeCell(table().justification, row, column, value);
}

void SciGraphModel::setTATextSize(int percent)
{
    // A percentage of the font unit: unit 12 at 50% gives 6-pixel text.
    checkValue(percent >= 10 && percent <= 1000, "TATextSize", percent);
    table().textSize = percent;
}

void SciGraphModel::setTALocation(int value)
{
    // 0 to 3 are the plot corners and 4 places the table under the titles.
    checkValue(value >= 0 && value <= 4, "TALocation", value);
    table().location = value;
}

void SciGraphModel::setTABorder(int value)
{
    // 0 draws no outline, 1 an outline, and 2 an outline with a grey shadow.
    checkValue(value >= 0 && value <= 2, "TABorder", value);
    table().border = value;
}

double SciGraphModel::VertLineAnnotation(int index) const
{
    checkIndex(index, 0, kVertLineCount - 1, "VertLineAnnotation");
    // x is in data units and is mapped through the x range only when drawn.
    return state_.vertLine[index].x;
}

void SciGraphModel::setVertLineAnnotation(int index, double x)
{
    checkIndex(index, 0, kVertLineCount - 1, "VertLineAnnotation");
    state_.vertLine[index].x = x;
}

ColorRef SciGraphModel::VertLineAnnotationColor(int index) const
{
    checkIndex(index, 0, kVertLineCount - 1, "VertLineAnnotationColor");
    return state_.vertLine[index].color;
}

void SciGraphModel::setVertLineAnnotationColor(int index, ColorRef color)
{
    checkIndex(index, 0, kVertLineCount - 1, "VertLineAnnotationColor");
    state_.vertLine[index].color = color;
}

int SciGraphModel::VertLineAnnotationType(int index) const
{
    checkIndex(index, 0, kVertLineCount - 1, "VertLineAnnotationType");
    return state_.vertLine[index].type;
}

void SciGraphModel::setVertLineAnnotationType(int index, int type)
{
    checkIndex(index, 0, kVertLineCount - 1, "VertLineAnnotationType");
    // The type is stored unchecked; the renderer draws only vertline::Drawn lines.
    state_.vertLine[index].type = type;
}

QString SciGraphModel::CustomMenuText(int item) const
{
    checkIndex(item, 0, kMenuItemCount - 1, "CustomMenuText");
    return state_.menu[item].text;
}

void SciGraphModel::setCustomMenuText(int item, const QString& text)
{
    checkIndex(item, 0, kMenuItemCount - 1, "CustomMenuText");
    state_.menu[item].text = text;
}

int SciGraphModel::CustomMenu(int item, int subItem) const
{
    checkIndex(item, 0, kMenuItemCount - 1, "CustomMenu item");
    checkIndex(subItem, 0, kMenuSubItemCount - 1, "CustomMenu sub-item");
    // CustomMenu reads the state array, while CustomMenuState reads check.
    return state_.menu[item].state[subItem];
}

void SciGraphModel::setCustomMenu(int item, int subItem, int state)
{
    checkIndex(item, 0, kMenuItemCount - 1, "CustomMenu item");
    checkIndex(subItem, 0, kMenuSubItemCount - 1, "CustomMenu sub-item");
    // Any value from menustate::Shown to menustate::Hidden inclusive is accepted.
    checkValue(state >= menustate::Shown && state <= menustate::Hidden, "CustomMenu", state);
    state_.menu[item].state[subItem] = state;
}

int SciGraphModel::CustomMenuState(int item, int subItem) const
{
    checkIndex(item, 0, kMenuItemCount - 1, "CustomMenuState item");
    checkIndex(subItem, 0, kMenuSubItemCount - 1, "CustomMenuState sub-item");
    return state_.menu[item].check[subItem];
}

void SciGraphModel::setCustomMenuState(int item, int subItem, int state)
{
    checkIndex(item, 0, kMenuItemCount - 1, "CustomMenuState item");
    checkIndex(subItem, 0, kMenuSubItemCount - 1, "CustomMenuState sub-item");
    // Only Unchecked and Checked are accepted, not the range between them.
    checkValue(state == menustate::Unchecked || state == menustate::Checked, "CustomMenuState", state);
    state_.menu[item].check[subItem] = state;
}

void SciGraphModel::setViewingStyle(int value)
{
    checkValue(value >= viewing::Colour && value <= viewing::MonochromeSymbols, "ViewingStyle", value);
    state_.look.viewingStyle = value;
}

void SciGraphModel::setLegendLocation(int value)
{
    checkValue(value >= legend::Top && value <= legend::Right, "LegendLocation", value);
    state_.look.legendLocation = value;
}

void SciGraphModel::setFontSize(int value)
{
    // Accepts the inclusive range from fontsize::Large to fontsize::Small.
    checkValue(value >= fontsize::Large && value <= fontsize::Small, "FontSize", value);
    state_.look.fontSize = value;
}

bool SciGraphModel::SGsavetofile(const QString& path) const
{
    return ChartFile::save(state_, path);
}

bool SciGraphModel::SGloadfromfile(const QString& path, r41::ReadRefusal* refusal)
{
    std::optional<ChartState> loaded = ChartFile::load(path, refusal);
    if (!loaded)
        return false;
    // state_ is replaced only when the load succeeded, so a refused or failed file leaves the
    // chart unchanged.
    state_ = std::move(*loaded);
    return true;
}

}  // namespace chart
