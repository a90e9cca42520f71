/*
 * Works out the value ranges of a chart's X axis and Y axes in axis units, where a log axis holds
 * log10 of the data. An axis range is manual when its manual scale control is MinMax; otherwise it
 * is the padded extent of the plottable values of drawn subsets. widened makes ranges finite,
 * ordered and of non-zero width. viewRanges combines the ranges; when zoom is active, it replaces
 * X with the zoom's X limits and the primary shown Y axis with the zoom's Y limits, and maps the
 * other Y axes to the same fraction of their own ranges.
 */
#include "chart/ChartRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chart {
namespace {

constexpr double kDefaultLogSpan = 3.0;  // decades shown when a log range is unusable

bool isLog(int scaleControl) { return scaleControl == scale::Logarithmic; }

// Makes a range drawable: finite, ordered and of non-zero width.
AxisRange widened(AxisRange r)
{
    if (!std::isfinite(r.min) || !std::isfinite(r.max)) {
        r.min = 0.0;
        r.max = 1.0;
    }
    if (r.min > r.max)
        std::swap(r.min, r.max);
    // A width under a relative tolerance of max counts as zero; e.g. min = max = 5 on a linear
    // axis pads by 0.5 to 4.5..5.5, and min = max = 20 pads by 2 to 18..22. Log axes pad by half a
    // decade.
    if (r.max - r.min <= std::abs(r.max) * 1e-12) {
        const double pad = r.log ? 0.5 : std::max(std::abs(r.min) * 0.1, 0.5);
        r.min -= pad;
        r.max += pad;
    }
    return r;
}

// A manual range in axis units; on a log axis a limit at or below zero falls back
// to a few decades below the other limit.
AxisRange manualRange(double min, double max, bool log)
{
    AxisRange r;
    r.log = log;
    if (!log) {
        r.min = min;
        r.max = max;
        return widened(r);
    }
    const double hi = std::max(min, max);
    const double lo = std::min(min, max);
    // The negated test also rejects a NaN hi.
    if (!(hi > 0.0) || !std::isfinite(hi)) {
        r.min = 0.0;
        r.max = kDefaultLogSpan;
        return r;
    }
    r.max = std::log10(hi);
    // e.g. limits -1 and 1000 give max 3 and min 3 - 3 = 0, that is 1 to 1000 in data.
    r.min = (lo > 0.0) ? std::log10(lo) : r.max - kDefaultLogSpan;
    return widened(r);
}

struct Extent {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    void add(double v)
    {
        min = std::min(min, v);
        max = std::max(max, v);
    }
    // Written as !(min <= max) so an extent with no values, still +inf..-inf, counts as empty.
    bool empty() const { return !(min <= max); }
};

AxisRange autoRange(const Extent& e, bool log)
{
    AxisRange r;
    r.log = log;
    if (e.empty()) {
        r.min = 0.0;
        r.max = log ? kDefaultLogSpan : 1.0;
        return r;
    }
    r.min = e.min;
    r.max = e.max;
    // Linear ranges get 5% of the extent added on each side, e.g. 10..30 becomes 9..31; log ranges
    // keep the exact extent.
    if (!log) {
        const double pad = (e.max - e.min) * 0.05;
        r.min -= pad;
        r.max += pad;
    }
    return widened(r);
}

// Maps a value's fraction of one range onto another.
double mapFraction(double v, const AxisRange& from, const AxisRange& to)
{
    const double f = (v - from.min) / from.span();
    return to.min + f * to.span();
}

}  // namespace

bool AxisRange::toAxis(double value, double& out) const
{
    if (!std::isfinite(value))
        return false;
    if (log) {
        if (!(value > 0.0))
            return false;
        out = std::log10(value);
        return true;
    }
    out = value;
    return true;
}

double AxisRange::fromAxis(double axisValue) const
{
    return log ? std::pow(10.0, axisValue) : axisValue;
}

int axisOfSubset(const ChartState& state, int subset)
{
    int first = 0;
    for (int axis = 0; axis < kYAxisCount; ++axis) {
        const int count = state.axisSubsets[axis];
        // Axes own consecutive blocks of subsets: with counts 2 and 3, subsets 0-1 are on axis 0
        // and 2-4 on axis 1; a subset beyond every block gets -1.
        if (subset >= first && subset < first + count)
            return axis;
        first += count;
    }
    return -1;
}

bool isPlottablePoint(const ChartState& state, int subset, int point)
{
    const int axis = axisOfSubset(state, subset);
    if (axis < 0)
        return false;
    const int i = ChartState::dataIndex(subset, point);
    const float x = state.xData[i];
    const float y = state.yData[i];
    // A y equal to the axis's nullDataValue marks a point with no data.
    return std::isfinite(x) && std::isfinite(y) &&
           static_cast<double>(y) != state.yAxis[axis].nullDataValue;
}

std::vector<int> shownAxes(const ChartState& state)
{
    std::array<bool, kYAxisCount> used{};
    for (int s = 0; s < state.subsets; ++s) {
        const int axis = axisOfSubset(state, s);
        if (axis >= 0 && state.subset[s].drawn)
            used[axis] = true;
    }
    std::vector<int> axes;
    for (int a = 0; a < kYAxisCount; ++a)
        if (used[a])
            axes.push_back(a);
    // Axis 0 is shown even when no drawn subset uses it, so viewRanges can always take front().
    if (axes.empty())
        axes.push_back(0);
    return axes;
}

namespace {

constexpr int kAnyAxis = -1;

// The extent, in axis units, of the plottable values in `data` (the chart's x or
// y values) of the drawn subsets on `axis` (kAnyAxis: on every axis).
Extent drawnExtent(const ChartState& state, const std::vector<float>& data, bool log, int axis)
{
    AxisRange probe;
    probe.log = log;
    Extent e;
    for (int s = 0; s < state.subsets; ++s) {
        if (!state.subset[s].drawn || (axis != kAnyAxis && axisOfSubset(state, s) != axis))
            continue;
        for (int p = 0; p < state.points; ++p) {
            double v = 0.0;
            // isPlottablePoint drops non-finite and null points; toAxis then drops values a log
            // axis cannot take.
            if (isPlottablePoint(state, s, p) && probe.toAxis(data[ChartState::dataIndex(s, p)], v))
                e.add(v);
        }
    }
    return e;
}

}  // namespace

AxisRange fullXRange(const ChartState& state)
{
    const bool log = isLog(state.xAxis.scaleControl);
    if (state.xAxis.manualScaleControl == manualscale::MinMax)
        return manualRange(state.xAxis.manualMin, state.xAxis.manualMax, log);
    // The X range covers drawn subsets on every axis.
    return autoRange(drawnExtent(state, state.xData, log, kAnyAxis), log);
}

AxisRange fullYRange(const ChartState& state, int axis)
{
    const YAxisSettings& settings = state.yAxis[axis];
    const bool log = isLog(settings.scaleControl);
    if (settings.manualScaleControl == manualscale::MinMax)
        return manualRange(settings.manualMin, settings.manualMax, log);
    return autoRange(drawnExtent(state, state.yData, log, axis), log);
}

ViewRanges viewRanges(const ChartState& state)
{
    ViewRanges v;
    v.shownAxes = shownAxes(state);
    v.x = fullXRange(state);
    for (int a = 0; a < kYAxisCount; ++a)
        v.y[a] = fullYRange(state, a);
    if (!state.zoom.active)
        return v;

    AxisRange zx = v.x;
    zx.min = state.zoom.minX;
    zx.max = state.zoom.maxX;
    v.x = widened(zx);

    // The zoom's Y limits are in the primary shown axis's units.
    const int primary = v.shownAxes.front();
    const AxisRange fullPrimary = v.y[primary];
    AxisRange zy = fullPrimary;
    zy.min = state.zoom.minY;
    zy.max = state.zoom.maxY;
    zy = widened(zy);
    for (int a = 0; a < kYAxisCount; ++a) {
        if (a == primary)
            continue;
        AxisRange r = v.y[a];
        // Each other axis keeps the primary's fractions; e.g. a primary of 0..100 zoomed to 25..50
        // turns an axis of 0..10 into 2.5..5.
        const double lo = mapFraction(zy.min, fullPrimary, r);
        const double hi = mapFraction(zy.max, fullPrimary, r);
        r.min = lo;
        r.max = hi;
        v.y[a] = widened(r);
    }
    v.y[primary] = zy;
    return v;
}

}  // namespace chart
