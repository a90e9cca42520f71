/*
 * Computes where each part of a chart goes inside a given rectangle, and converts between data and
 * device coordinates. layoutChart derives fonts from the area's smaller side. It then takes space
 * off a shrinking rectangle in order: margins, the title block, the legend and Y-axis label room,
 * leaving the plot rectangle. The ChartLayout it returns holds the view ranges used by xToDevice,
 * yToDevice and their inverses. pointPosition and hitTest build on these to find where a data
 * point is drawn and which point lies nearest to a position.
 */
#include "chart/ChartLayout.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

#include "chart/AxisTicks.h"

namespace chart {
namespace {

double sizeFactor(int fontSize)
{
    // Any other font size value, including unknown ones, keeps the base size.
    switch (fontSize) {
    case fontsize::Large: return 1.25;
    case fontsize::Small: return 0.8;
    default: return 1.0;
    }
}

QFont makeFont(const QString& face, double pixelSize, bool bold)
{
    QFont f(face.isEmpty() ? QStringLiteral("Sans Serif") : face);
    // Pixel size is rounded and held at 1 at least, since setPixelSize needs a positive value;
    // e.g. 0.4 gives 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setBold(bold);
    return f;
}

bool hasLegendEntry(const ChartState& s, int subset)
{
    // The bound check comes first so subset is not used as an index at or past subsets; an entry
    // also needs a non-empty label and a subset mapped to some Y axis.
    return subset < s.subsets && s.subset[subset].drawn && s.subset[subset].inLegend &&
           !s.subset[subset].label.isEmpty() && axisOfSubset(s, subset) >= 0;
}

// Widest tick label of an axis, for the room its numbers need.
double tickLabelWidth(const ChartState& s, const AxisRange& r, const QFont& font, int axis)
{
    const QFontMetricsF fm(font);
    // Starts from the width of four digits so an axis whose tick labels are short still gets that
    // minimum room.
    double widest = fm.horizontalAdvance(QStringLiteral("0000"));
    for (const Tick& t : axisTicks(r, 8, s.yAxis[axis].unitPrefixes))
        widest = std::max(widest, fm.horizontalAdvance(t.label));
    return widest;
}

double titleBlockHeight(const ChartState& s, const ChartFonts& fonts)
{
    double h = fonts.unit * 0.5;
    if (!s.mainTitle.isEmpty())
        h += QFontMetricsF(fonts.title).height() * 1.2;
    if (!s.subTitle.isEmpty())
        h += QFontMetricsF(fonts.subTitle).height() * 1.2;
    for (const TableAnnotation& t : s.table) {
        // Only shown tables with location 4 add height; each row adds 1.3 label lines scaled by
        // textSize as a percent, e.g. 2 rows at textSize 100 with a 15 px label line add 39 px
        // plus 0.3 unit.
        if (t.shown && t.location == 4 && t.rows > 0 && t.columns > 0)
            h += QFontMetricsF(fonts.label).height() * 1.3 * t.textSize / 100.0 * t.rows + fonts.unit * 0.3;
    }
    return h;
}

}  // namespace

ChartFonts chartFonts(const ChartState& state, const QRectF& area)
{
    ChartFonts f;
    // The unit is a 55th of the smaller side, held at 8 at least; e.g. a 1100×660 area gives 12,
    // and a Large font size then makes the unit 15.
    const double base = std::clamp(std::min(area.width(), area.height()) / 55.0, 8.0, 1000.0);
    f.unit = base * sizeFactor(state.look.fontSize);
    f.title = makeFont(state.look.mainTitleFont, f.unit * 1.45, true);
    f.subTitle = makeFont(state.look.subTitleFont, f.unit * 1.1, false);
    f.label = makeFont(state.look.labelFont, f.unit, false);
    return f;
}

ChartLayout layoutChart(const ChartState& s, const QRectF& area)
{
    ChartLayout l;
    l.area = area;
    l.fonts = chartFonts(s, area);
    l.ranges = viewRanges(s);
    const double u = l.fonts.unit;
    const QFontMetricsF fm(l.fonts.label);
    const double lineH = fm.height();

    // Side margins of 0.6 unit and a bottom margin of 0.4 unit; the top has no margin here because
    // the title block begins with half a unit.
    QRectF rest = area.adjusted(u * 0.6, 0, -u * 0.6, -u * 0.4);
    const double titleH = titleBlockHeight(s, l.fonts);
    l.titleArea = QRectF(rest.left(), rest.top(), rest.width(), titleH);
    rest.setTop(rest.top() + titleH);

    // Legend: entries flow in rows (top, bottom) or a column (left, right).
    if (s.look.showLegend) {
        for (int i = 0; i < s.subsets; ++i)
            if (hasLegendEntry(s, i))
                l.legendSubsets.push_back(i);
    }
    if (!l.legendSubsets.empty()) {
        double widest = 0.0;
        for (int i : l.legendSubsets)
            widest = std::max(widest, fm.horizontalAdvance(s.subset[i].label));
        l.legendEntryWidth = widest + u * 3.5;
        const double entryW = l.legendEntryWidth;
        const int loc = s.look.legendLocation;
        if (loc == legend::Left || loc == legend::Right) {
            // A side legend takes at most a third of the remaining width, so long labels cannot
            // squeeze the plot out.
            const double w = std::min(entryW, rest.width() / 3.0);
            l.legendArea = loc == legend::Left ? QRectF(rest.left(), rest.top(), w, rest.height())
                                               : QRectF(rest.right() - w, rest.top(), w, rest.height());
            if (loc == legend::Left)
                rest.setLeft(rest.left() + w);
            else
                rest.setRight(rest.right() - w);
        } else {
            // As many entries per row as fit, at least one; e.g. 7 entries at 3 per row need (7 +
            // 3 - 1) / 3 = 3 rows. Any location other than Left, Right or Bottom is laid out at
            // the top.
            const int perRow = std::max(1, static_cast<int>(rest.width() / entryW));
            const int rows = (static_cast<int>(l.legendSubsets.size()) + perRow - 1) / perRow;
            const double h = rows * lineH * 1.25 + u * 0.4;
            if (loc == legend::Bottom) {
                l.legendArea = QRectF(rest.left(), rest.bottom() - h, rest.width(), h);
                rest.setBottom(rest.bottom() - h);
            } else {
                l.legendArea = QRectF(rest.left(), rest.top(), rest.width(), h);
                rest.setTop(rest.top() + h);
            }
        }
    }

    // Axes: the first shown Y axis on the left, the others outwards on the right.
    const double captionRoom = lineH * 1.3;
    double left = 0.0;
    // right starts at one unit to keep a margin when no axis is on the right; offset takes that
    // unit off, so the first right axis gets offset 0 and the next gets the first one's need.
    double right = u;
    for (std::size_t i = 0; i < l.ranges.shownAxes.size(); ++i) {
        const int axis = l.ranges.shownAxes[i];
        const double need = tickLabelWidth(s, l.ranges.y[axis], l.fonts.label, axis) + u * 0.8 + captionRoom;
        YAxisPlacement p;
        p.axis = axis;
        p.right = i > 0;
        if (p.right) {
            p.offset = right - u;
            right += need;
        } else {
            // Only index 0 reaches this branch, so the left axis takes exactly its own need.
            left = need;
        }
        l.yAxes.push_back(p);
    }
    // Room under the plot for the X tick labels and the X caption.
    const double bottom = lineH * 1.2 + captionRoom + u * 0.4;
    l.plot = QRectF(rest.left() + left, rest.top() + u * 0.6, rest.width() - left - right,
                    rest.height() - bottom - u * 0.6);
    // A tiny area can leave a plot side at or below zero; holding it at 1 keeps the
    // device-to-value conversions from dividing by zero.
    if (l.plot.width() < 1.0)
        l.plot.setWidth(1.0);
    if (l.plot.height() < 1.0)
        l.plot.setHeight(1.0);
    return l;
}

double ChartLayout::xToDevice(double v) const
{
    // v is in axis units, so on a log axis callers pass log10 of the data, as pointPosition does
    // through toAxis.
    return plot.left() + (v - ranges.x.min) / ranges.x.span() * plot.width();
}

double ChartLayout::yToDevice(int axis, double v) const
{
    const AxisRange& r = ranges.y[axis];
    // Device y grows downwards, so the value is measured up from the plot's bottom edge.
    return plot.bottom() - (v - r.min) / r.span() * plot.height();
}

double ChartLayout::deviceToX(double x) const
{
    return ranges.x.min + (x - plot.left()) / plot.width() * ranges.x.span();
}

double ChartLayout::deviceToY(int axis, double y) const
{
    const AxisRange& r = ranges.y[axis];
    return r.min + (plot.bottom() - y) / plot.height() * r.span();
}

std::optional<QPointF> ChartLayout::pointPosition(const ChartState& s, int subset, int point) const
{
    if (!isPlottablePoint(s, subset, point))
        return std::nullopt;
    const int axis = axisOfSubset(s, subset);
    const int i = ChartState::dataIndex(subset, point);
    double ax = 0.0, ay = 0.0;
    // Values the axis cannot take, such as zero or negatives on a log axis, give no position.
    if (!ranges.x.toAxis(s.xData[i], ax) || !ranges.y[axis].toAxis(s.yData[i], ay))
        return std::nullopt;
    return QPointF(xToDevice(ax), yToDevice(axis, ay));
}

std::optional<PointHit> hitTest(const ChartState& s, const ChartLayout& l, QPointF pos, double radius)
{
    // Positions farther than radius outside the plot rectangle are rejected before any point is
    // examined.
    if (!l.plot.adjusted(-radius, -radius, radius, radius).contains(pos))
        return std::nullopt;
    std::optional<PointHit> best;
    // Squared distances avoid square roots; starting at radius squared means only points within
    // radius can be chosen.
    double bestDist = radius * radius;
    for (int sub = 0; sub < s.subsets; ++sub) {
        if (!s.subset[sub].drawn)
            continue;
        for (int p = 0; p < s.points; ++p) {
            const std::optional<QPointF> at = l.pointPosition(s, sub, p);
            if (!at)
                continue;
            const double dx = at->x() - pos.x();
            const double dy = at->y() - pos.y();
            const double d = dx * dx + dy * dy;
            // With <=, on an equal distance the later subset and point replace the earlier one.
            if (d <= bestDist) {
                bestDist = d;
                best = PointHit{sub, p};
            }
        }
    }
    return best;
}

}  // namespace chart
