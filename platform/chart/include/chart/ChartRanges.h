#pragma once

#include <array>
#include <vector>

#include "chart/ChartState.h"

// Which axes a chart shows and the ranges they span, in axis units (the base-10
// logarithm on a logarithmic axis).
namespace chart {

struct AxisRange {
    double min = 0.0;
    double max = 1.0;
    bool log = false;

    double span() const { return max - min; }
    // Axis units of a data value; false when the value cannot be shown
    // (not finite, or not above zero on a logarithmic axis).
    bool toAxis(double value, double& out) const;
    double fromAxis(double axisValue) const;
};

struct ViewRanges {
    AxisRange x;
    std::array<AxisRange, kYAxisCount> y{};
    std::vector<int> shownAxes;  // in order: the first is drawn on the left
};

// The Y axis that draws a subset, or -1 when none does.
int axisOfSubset(const ChartState& state, int subset);

// Whether a point is plotted: drawn subset, finite X and Y, Y not the axis's
// null value.
bool isPlottablePoint(const ChartState& state, int subset, int point);

// Axes with at least one drawn subset, in increasing order; axis 0 when none.
std::vector<int> shownAxes(const ChartState& state);

// The full view: manual limits where manual scaling is on, else the extent of
// the drawn data; a degenerate or unusable range is widened so that it can
// always be drawn.
AxisRange fullXRange(const ChartState& state);
AxisRange fullYRange(const ChartState& state, int axis);

// The ranges on screen: the full view, or the zoom window while ZoomActive.
ViewRanges viewRanges(const ChartState& state);

}  // namespace chart
