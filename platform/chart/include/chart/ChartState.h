#pragma once

#include <array>
#include <map>
#include <utility>
#include <vector>

#include <QString>

#include "chart/ChartTypes.h"

// The plain data of one chart: everything the property surface writes and the
// save format stores. The renderer and the file format read it directly.
namespace chart {

struct SubsetStyle {
    QString label;
    ColorRef color = rgb(0, 0, 0);
    int lineType = linetype::Solid;
    int pointType = pointtype::Plus;
    bool drawn = true;     // RandomSubsetsToGraph
    bool inLegend = true;  // LegendSubsets

    bool operator==(const SubsetStyle&) const = default;
};

struct XAxisSettings {
    QString label;
    int scaleControl = scale::Linear;
    int manualScaleControl = manualscale::Automatic;
    double manualMin = 0.0;
    double manualMax = 1.0;

    bool operator==(const XAxisSettings&) const = default;
};

struct YAxisSettings {
    QString label;
    int scaleControl = scale::Linear;
    int manualScaleControl = manualscale::Automatic;
    double manualMin = 0.0;
    double manualMax = 1.0;
    double nullDataValue = -65536.0;  // points with this Y are not drawn
    QString unitPrefixes;             // blank-separated prefixes the labels may use; empty = all

    bool operator==(const YAxisSettings&) const = default;
};

// The zoom window as written or as set by a box zoom. X values are in axis units:
// the base-10 logarithm on a logarithmic axis. Y values belong to the first Y axis
// that draws something; the right pair to the second one; TX mirrors X.
struct ZoomState {
    bool active = false;
    double minX = 0.0, maxX = 1.0;
    double minY = 0.0, maxY = 1.0;
    double minRY = 0.0, maxRY = 1.0;
    double minTX = 0.0, maxTX = 1.0;

    bool operator==(const ZoomState&) const = default;
};

struct TableAnnotation {
    int rows = 0;
    int columns = 0;
    std::map<std::pair<int, int>, QString> text;
    std::map<std::pair<int, int>, QString> fonts;
    std::map<std::pair<int, int>, int> justification;  // 0 left, 1 centre, 2 right
    int textSize = 100;                                 // percent of the label font
    bool shown = false;                                 // ShowTableAnnotation
    int location = 4;                                   // 0..3 inside corners, 4 below the title
    ColorRef backColor = rgb(255, 255, 255);            // TABackColor as written
    int border = 2;                                     // 0 none, 1 thin, 2 shadowed
    bool headerColumn = false;

    bool operator==(const TableAnnotation&) const = default;
};

struct VertLine {
    double x = 0.0;
    ColorRef color = rgb(0, 0, 0);
    int type = vertline::NotDrawn;

    bool operator==(const VertLine&) const = default;
};

struct MenuItem {
    QString text;  // "caption|entry 1|entry 2..." makes a submenu
    std::array<int, kMenuSubItemCount> state{};  // CustomMenu: shown, greyed, hidden
    std::array<int, kMenuSubItemCount> check{};  // CustomMenuState: checked or not

    bool operator==(const MenuItem&) const = default;
};

struct LookSettings {
    int viewingStyle = viewing::Colour;
    bool showLegend = true;
    int legendLocation = legend::Top;
    int legendStyle = 0;
    QString mainTitleFont = QStringLiteral("Sans Serif");
    QString subTitleFont = QStringLiteral("Sans Serif");
    QString labelFont = QStringLiteral("Sans Serif");
    int fontSize = fontsize::Medium;
    int fontSizeGlobalCntl = 1;
    ColorRef tickColor = rgb(224, 224, 224);
    ColorRef graphBackColor = rgb(255, 255, 255);
    ColorRef deskColor = rgb(255, 255, 255);
    bool markDataPoints = false;

    bool operator==(const LookSettings&) const = default;
};

struct ChartState {
    ChartState() = default;

    int subsets = kMaxSubsets;
    int points = kMaxPoints;
    std::vector<float> xData = std::vector<float>(kMaxSubsets * kMaxPoints, 0.0f);
    std::vector<float> yData = std::vector<float>(kMaxSubsets * kMaxPoints, 0.0f);
    std::array<SubsetStyle, kMaxSubsets> subset{};

    XAxisSettings xAxis;
    std::array<YAxisSettings, kYAxisCount> yAxis{};
    int workingAxis = 0;
    // MultiAxesSubsets: how many consecutive subsets each Y axis draws, axis 0 first.
    std::array<int, kYAxisCount> axisSubsets{10, 10, 10, 10};

    ZoomState zoom;

    QString mainTitle;
    QString subTitle;
    QString txAxisLabel;
    std::map<int, QString> storedTexts;
    std::map<int, QString> penLockTexts;

    std::array<TableAnnotation, kTableCount> table{};
    int workingTable = 0;

    std::array<VertLine, kVertLineCount> vertLine{};
    std::array<MenuItem, kMenuItemCount> menu{};

    LookSettings look;
    int layoutWidth = 0;

    // Image arguments of SGactions.
    double narg1 = 0.0;
    double narg2 = 0.0;
    QString strarg1;

    static int dataIndex(int subset, int point) { return subset * kMaxPoints + point; }

    // A state whose point arrays (xData, yData) are still empty, for a file
    // reader that fills them last, once everything else in the file is checked.
    static ChartState withoutPoints() { return ChartState(NoPoints{}); }

    // Member by member; data holding NaN never compares equal.
    bool operator==(const ChartState&) const = default;

private:
    struct NoPoints {};
    explicit ChartState(NoPoints) : xData(), yData() {}
};

}  // namespace chart
