#pragma once

#include <optional>
#include <vector>

#include <QFont>
#include <QPointF>
#include <QRectF>

#include "chart/ChartRanges.h"

// Where each part of a chart goes inside a given rectangle, and the mapping
// between data values and device coordinates. Used by the renderer, and by the
// widget for zoom boxes and the point under the cursor.
namespace chart {

struct ChartFonts {
    QFont title;
    QFont subTitle;
    QFont label;  // axis captions, tick labels, legend
    double unit = 10.0;  // base text height in device units; spacing follows it
};

struct YAxisPlacement {
    int axis = 0;
    bool right = false;
    double offset = 0.0;  // distance outwards from the plot edge
};

struct ChartLayout {
    QRectF area;       // the whole chart
    QRectF titleArea;  // titles and the table annotations below them
    QRectF legendArea;
    QRectF plot;       // the grid
    ChartFonts fonts;
    ViewRanges ranges;
    std::vector<YAxisPlacement> yAxes;
    std::vector<int> legendSubsets;
    double legendEntryWidth = 0.0;  // line sample, symbol and the widest label

    double xToDevice(double axisValue) const;
    double yToDevice(int axis, double axisValue) const;
    double deviceToX(double x) const;
    double deviceToY(int axis, double y) const;

    // Device position of a point of the chart; nothing when it cannot be shown.
    std::optional<QPointF> pointPosition(const ChartState& state, int subset, int point) const;
};

ChartFonts chartFonts(const ChartState& state, const QRectF& area);
ChartLayout layoutChart(const ChartState& state, const QRectF& area);

struct PointHit {
    int subset;
    int point;
};

// The drawn point nearest to a device position, within `radius` device units.
std::optional<PointHit> hitTest(const ChartState& state, const ChartLayout& layout, QPointF position, double radius);

}  // namespace chart
