/*
 * Draws a whole chart from a ChartState onto any QPainter, using a ChartLayout that layoutChart
 * computes first for the given area. A Painter that lives only for one render call holds the
 * state, painter and layout. It works out the tick lists once, then paints back to front:
 * backgrounds, titles and title tables, grid, data lines and symbols, vertical line annotations,
 * plot border, axes, legend and corner tables. RenderStyle::Document scales data pens by the
 * font-derived line width and turns shape antialiasing on. render returns the layout so callers
 * can map positions the same way the drawing did.
 */
#include "chart/ChartRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>

#include "chart/AxisTicks.h"

namespace chart {
namespace {

// Data lines are drawn in device pixels without antialiasing, so that the
// normal one-pixel pen takes the rasteriser's fast path: a full chart of 40 x
// 1024 points redraws within a frame. Printing replays the drawing scaled, so
// its lines come out thicker in printer pixels.
struct LineStyle {
    double width;  // device pixels
    Qt::PenStyle style;
};

// Indexed by a subset's lineType after clamping to 0..linetype::Last. For example lineType 6 gives
// a 2-pixel dashed line on screen, or twice lineWidth_ in Document style.
constexpr std::array<LineStyle, linetype::Last + 1> kLineStyles = {{
    {1.0, Qt::SolidLine},   {1.0, Qt::DashLine},      {1.0, Qt::DotLine},  {1.0, Qt::DashDotLine},
    {1.0, Qt::DashDotDotLine}, {2.0, Qt::SolidLine},  {2.0, Qt::DashLine}, {2.0, Qt::DotLine},
    {3.0, Qt::SolidLine},   {3.0, Qt::DashLine},      {3.0, Qt::DotLine},  {4.0, Qt::SolidLine},
    {1.0, Qt::SolidLine},
}};

// Every draw step sets the pen, brush or font it needs before drawing, because the previous step
// leaves its own settings on the shared painter.
class Painter {
public:
    // lineWidth_ is a tenth of the font unit but never below 1, so unit 24 gives 2.4 and unit 8
    // gives 1. dataClip_ widens the plot by four line widths on each side, so thick lines and
    // symbols at the edge are not cut flat.
    Painter(const ChartState& s, QPainter& p, const ChartLayout& l, RenderStyle style)
        : s_(s),
          p_(p),
          l_(l),
          lineWidth_(std::max(1.0, l.fonts.unit / 10.0)),
          style_(style),
          dataClip_(l.plot.adjusted(-lineWidth_ * 4, -lineWidth_ * 4, lineWidth_ * 4, lineWidth_ * 4))
    {
    }

    void draw()
    {
        // Ticks are computed before any drawing because the grid and the axes both read them. The
        // x axis gets no unit prefixes, and each placed y axis gets those of its own axis.
        xTicks_ = axisTicks(l_.ranges.x, xTickCount(), QString());
        for (const YAxisPlacement& y : l_.yAxes)
            yTicks_[y.axis] = axisTicks(l_.ranges.y[y.axis], yTickCount(), s_.yAxis[y.axis].unitPrefixes);
        // The desk colour fills the whole area first and the plot colour then covers the plot
        // rectangle, so everything after is drawn on top of both.
        p_.fillRect(l_.area, toQColor(s_.look.deskColor));
        p_.fillRect(l_.plot, toQColor(s_.look.graphBackColor));
        drawTitles();
        drawGrid();
        // Data goes after the grid so it covers the grid lines, and the border after data and
        // vertical lines so the frame stays visible over anything reaching the plot edge. Legend
        // and corner tables come last, above the data.
        drawSubsets();
        drawVertLines();
        drawBorder();
        drawXAxis();
        for (const YAxisPlacement& y : l_.yAxes)
            drawYAxis(y);
        drawLegend();
        drawCornerTables();
    }

private:
    // Any style other than Colour draws every subset in black.
    bool monochrome() const { return s_.look.viewingStyle != viewing::Colour; }
    // Whether each data point gets its symbol (and the legend shows it).
    bool marksPoints() const
    {
        // MonochromeSymbols turns symbols on whatever markDataPoints says.
        return s_.look.markDataPoints || s_.look.viewingStyle == viewing::MonochromeSymbols;
    }
    QColor subsetColor(int subset) const
    {
        return monochrome() ? QColor(Qt::black) : toQColor(s_.subset[subset].color);
    }
    QColor textColor() const { return QColor(Qt::black); }

    void drawTitles()
    {
        // Stacking starts half a unit below the top of the title area. Each piece advances y by
        // its own height plus a gap, so empty titles take no space.
        double y = l_.titleArea.top() + l_.fonts.unit * 0.5;
        p_.setPen(textColor());
        y = drawCentredLine(s_.mainTitle, l_.fonts.title, y);
        y = drawCentredLine(s_.subTitle, l_.fonts.subTitle, y);
        for (const TableAnnotation& t : s_.table) {
            // Only shown tables at location 4 with at least one row and column go under the
            // titles; each is centred and followed by a 0.3-unit gap.
            if (t.shown && t.location == 4 && t.rows > 0 && t.columns > 0) {
                const QSizeF size = tableSize(t);
                const QRectF r(l_.titleArea.center().x() - size.width() / 2, y, size.width(), size.height());
                drawTable(t, r);
                y += size.height() + l_.fonts.unit * 0.3;
            }
        }
    }

    // Returns the y for the next line: unchanged for empty text, otherwise moved down by 1.2 font
    // heights, so a 20-pixel-high font moves it by 24.
    double drawCentredLine(const QString& text, const QFont& font, double y)
    {
        if (text.isEmpty())
            return y;
        const double h = QFontMetricsF(font).height();
        p_.setFont(font);
        p_.drawText(QRectF(l_.titleArea.left(), y, l_.titleArea.width(), h), Qt::AlignHCenter | Qt::AlignVCenter,
                    text);
        return y + h * 1.2;
    }

    // Starts from the label font and swaps the family when the cell names a non-empty one. The
    // pixel size is textSize percent of the font unit, rounded and at least 1, so unit 12 with
    // textSize 150 gives 18 px.
    QFont cellFont(const TableAnnotation& t, int row, int column) const
    {
        QFont f = l_.fonts.label;
        const auto it = t.fonts.find({row, column});
        if (it != t.fonts.end() && !it->second.isEmpty())
            f.setFamily(it->second);
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(l_.fonts.unit * t.textSize / 100.0))));
        return f;
    }

    QString cellText(const TableAnnotation& t, int row, int column) const
    {
        const auto it = t.text.find({row, column});
        return it == t.text.end() ? QString() : it->second;
    }

    // Each column is as wide as its widest cell text plus 0.8 unit of padding, and at least half a
    // unit. drawTable insets text by 0.4 unit on each side to match.
    std::vector<double> columnWidths(const TableAnnotation& t) const
    {
        std::vector<double> widths(t.columns, l_.fonts.unit * 0.5);
        for (int c = 0; c < t.columns; ++c)
            for (int r = 0; r < t.rows; ++r)
                widths[c] = std::max(widths[c], QFontMetricsF(cellFont(t, r, c)).horizontalAdvance(cellText(t, r, c)) +
                                                    l_.fonts.unit * 0.8);
        return widths;
    }

    double rowHeight(const TableAnnotation& t) const
    {
        // One height serves every row, taken from cell (0,0)'s font, so cells in other fonts share
        // it.
        return QFontMetricsF(cellFont(t, 0, 0)).height() * 1.3;
    }

    QSizeF tableSize(const TableAnnotation& t) const
    {
        double w = 0.0;
        for (double c : columnWidths(t))
            w += c;
        // The width is capped at 95% of the chart area; the height is the row count times the row
        // height.
        return {std::min(w, l_.area.width() * 0.95), rowHeight(t) * t.rows};
    }

    void drawTable(const TableAnnotation& t, const QRectF& r)
    {
        // Border 2 adds a grey shadow a quarter unit down and right. It is painted before the
        // background so only its offset edge stays visible.
        if (t.border == 2)
            p_.fillRect(r.translated(l_.fonts.unit * 0.25, l_.fonts.unit * 0.25), QColor(160, 160, 160));
        // kTableBackGraph borrows the graph background colour and kTableBackNone leaves what is
        // beneath; any other value is used as the colour itself.
        if (t.backColor == ChartRenderer::kTableBackGraph)
            p_.fillRect(r, toQColor(s_.look.graphBackColor));
        else if (t.backColor != ChartRenderer::kTableBackNone)
            p_.fillRect(r, toQColor(t.backColor));
        const std::vector<double> widths = columnWidths(t);
        const double rh = rowHeight(t);
        p_.setPen(textColor());
        double x = r.left();
        for (int c = 0; c < t.columns; ++c) {
            for (int row = 0; row < t.rows; ++row) {
                const auto just = t.justification.find({row, c});
                // A cell with no justification entry counts as 0. Then 1 centres, 2 right-aligns
                // and anything else left-aligns.
                const int j = just == t.justification.end() ? 0 : just->second;
                const Qt::Alignment align = j == 1 ? Qt::AlignHCenter : j == 2 ? Qt::AlignRight : Qt::AlignLeft;
                QFont f = cellFont(t, row, c);
                // Only column 0 is bold, and only when headerColumn is set.
                f.setBold(t.headerColumn && c == 0);
                p_.setFont(f);
                const QRectF cell(x + l_.fonts.unit * 0.4, r.top() + row * rh, widths[c] - l_.fonts.unit * 0.8, rh);
                p_.drawText(cell, align | Qt::AlignVCenter, cellText(t, row, c));
            }
            x += widths[c];
        }
        // Borders 1 and 2 both get the outline, drawn last so it sits over the cell text.
        if (t.border != 0) {
            p_.setPen(QPen(Qt::black, lineWidth_));
            p_.setBrush(Qt::NoBrush);
            p_.drawRect(r);
        }
    }

    void drawCornerTables()
    {
        for (const TableAnnotation& t : s_.table) {
            if (!t.shown || t.location > 3 || t.rows <= 0 || t.columns <= 0)
                continue;
            const QSizeF size = tableSize(t);
            const double m = l_.fonts.unit * 0.5;
            // Locations 1 and 3 sit at the right of the plot and 0 and 2 at the left; 2 and 3 sit
            // at the bottom and 0 and 1 at the top. Each is inset half a unit from the plot edges.
            // Location 4 is left to drawTitles.
            const double x = (t.location == 1 || t.location == 3) ? l_.plot.right() - size.width() - m
                                                                  : l_.plot.left() + m;
            const double y = (t.location >= 2) ? l_.plot.bottom() - size.height() - m : l_.plot.top() + m;
            drawTable(t, QRectF(QPointF(x, y), size));
        }
    }

    void drawGrid()
    {
        // Grid lines appear only at labelled ticks, vertically across the plot and horizontally
        // only for the first placed y axis; with no y axis there are no horizontal lines.
        const QPen grid(toQColor(s_.look.tickColor), lineWidth_ * 0.75, Qt::SolidLine);
        p_.setPen(grid);
        for (const Tick& t : xTicks_) {
            if (t.label.isEmpty())
                continue;
            const double x = l_.xToDevice(t.position);
            p_.drawLine(QPointF(x, l_.plot.top()), QPointF(x, l_.plot.bottom()));
        }
        if (l_.yAxes.empty())
            return;
        const int axis = l_.yAxes.front().axis;
        for (const Tick& t : yTicks_[axis]) {
            if (t.label.isEmpty())
                continue;
            const double y = l_.yToDevice(axis, t.position);
            p_.drawLine(QPointF(l_.plot.left(), y), QPointF(l_.plot.right(), y));
        }
    }

    int xTickCount() const
    {
        // Aims for one x tick per 7 font units of plot width, clamped to 2..12; a 700-pixel plot
        // with unit 10 asks for 10. The y axis uses one per 3 units of height.
        return std::clamp(static_cast<int>(l_.plot.width() / (l_.fonts.unit * 7.0)), 2, 12);
    }
    int yTickCount() const
    {
        return std::clamp(static_cast<int>(l_.plot.height() / (l_.fonts.unit * 3.0)), 2, 12);
    }

    void drawBorder()
    {
        p_.setPen(QPen(Qt::black, lineWidth_));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(l_.plot);
    }

    void drawXAxis()
    {
        const QFontMetricsF fm(l_.fonts.label);
        const double tickLen = l_.fonts.unit * 0.4;
        p_.setFont(l_.fonts.label);
        p_.setPen(QPen(textColor(), lineWidth_));
        double lastRight = -1e300;
        for (const Tick& t : xTicks_) {
            const double x = l_.xToDevice(t.position);
            // Ticks point up into the plot from its bottom edge, and unlabelled ticks are half
            // length.
            const double len = t.label.isEmpty() ? tickLen * 0.5 : tickLen;
            p_.drawLine(QPointF(x, l_.plot.bottom()), QPointF(x, l_.plot.bottom() - len));
            if (t.label.isEmpty())
                continue;
            const double w = fm.horizontalAdvance(t.label);
            if (x - w / 2 <= lastRight)
                continue;  // would overlap the previous label
            p_.drawText(QRectF(x - w / 2 - 2, l_.plot.bottom() + tickLen * 0.5, w + 4, fm.height()), Qt::AlignCenter,
                        t.label);
            // The next label must start past this label's right edge plus a space. A 40-pixel
            // label centred at 100 sets lastRight to 120 plus a space, so a same-width label
            // centred at 130, starting at 110, is skipped.
            lastRight = x + w / 2 + fm.horizontalAdvance(' ');
        }
        // The caption goes one label height and a fifth below the top of the labels, centred under
        // the plot.
        const double captionTop = l_.plot.bottom() + tickLen * 0.5 + fm.height() * 1.2;
        p_.drawText(QRectF(l_.plot.left(), captionTop, l_.plot.width(), fm.height() * 1.2), Qt::AlignCenter,
                    s_.xAxis.label);
    }

    void drawYAxis(const YAxisPlacement& y)
    {
        const QFontMetricsF fm(l_.fonts.label);
        const double tickLen = l_.fonts.unit * 0.4;
        // Left axes sit on the plot's left edge and right axes on its right edge moved out by
        // their offset. out is the outward direction: ticks go inward (edge − out·len) and labels
        // outward.
        const double edge = y.right ? l_.plot.right() + y.offset : l_.plot.left();
        const double out = y.right ? 1.0 : -1.0;
        p_.setFont(l_.fonts.label);
        p_.setPen(QPen(textColor(), lineWidth_));
        // An offset right axis needs a spine of its own; at offset 0 the plot border already draws
        // one.
        if (y.right && y.offset > 0.0)
            p_.drawLine(QPointF(edge, l_.plot.top()), QPointF(edge, l_.plot.bottom()));
        double widest = 0.0;
        double lastTop = 1e300;
        for (const Tick& t : yTicks_[y.axis]) {
            const double yy = l_.yToDevice(y.axis, t.position);
            const double len = t.label.isEmpty() ? tickLen * 0.5 : tickLen;
            p_.drawLine(QPointF(edge, yy), QPointF(edge - out * len, yy));
            if (t.label.isEmpty())
                continue;
            // A label is skipped when its lower edge would fall below the top of the last label
            // drawn. lastTop starts huge, so the first labelled tick always gets its label.
            if (yy + fm.height() / 2 > lastTop)
                continue;
            const double w = fm.horizontalAdvance(t.label);
            widest = std::max(widest, w);
            const QRectF box = y.right ? QRectF(edge + tickLen, yy - fm.height() / 2, w + 2, fm.height())
                                       : QRectF(edge - tickLen - w - 2, yy - fm.height() / 2, w + 2, fm.height());
            p_.drawText(box, (y.right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, t.label);
            lastTop = yy - fm.height() / 2;
        }
        // The caption clears the tick length and the widest drawn label, but never less than the
        // width of "0000", plus 0.7 of a font height.
        drawYCaption(y, edge + out * (tickLen + std::max(widest, fm.horizontalAdvance("0000")) + fm.height() * 0.7));
    }

    void drawYCaption(const YAxisPlacement& y, double centreX)
    {
        const QString& caption = s_.yAxis[y.axis].label;
        if (caption.isEmpty())
            return;
        const QFontMetricsF fm(l_.fonts.label);
        p_.save();
        p_.translate(centreX, l_.plot.center().y());
        // The caption is drawn around its own centre after rotating: -90 degrees on the left so it
        // reads upward, +90 on the right so it reads downward. The save and restore undo the
        // transform.
        p_.rotate(y.right ? 90.0 : -90.0);
        p_.drawText(QRectF(-l_.plot.height() / 2, -fm.height() / 2, l_.plot.height(), fm.height()), Qt::AlignCenter,
                    caption);
        p_.restore();
    }

    QPen subsetPen(int subset) const
    {
        const LineStyle& ls = kLineStyles[std::clamp(s_.subset[subset].lineType, 0, linetype::Last)];
        // Document style multiplies the table width by lineWidth_, with round caps and joins.
        // Screen style keeps the raw pixel width, so line type 5 is 2 px on screen and 2 ×
        // lineWidth_ in Document style.
        if (style_ == RenderStyle::Document)
            return QPen(subsetColor(subset), ls.width * lineWidth_, ls.style, Qt::RoundCap, Qt::RoundJoin);
        return QPen(subsetColor(subset), ls.width, ls.style, Qt::FlatCap, Qt::BevelJoin);
    }

    // Clips segment a-b to the data area; false when nothing of it is inside.
    bool clip(QPointF& a, QPointF& b) const
    {
        const QRectF& r = dataClip_;
        // t0 and t1 bound the visible part of a→b as fractions along it. Each edge gives p, the
        // motion against it, and q, the start's distance inside it. With p < 0 t raises t0, with p
        // > 0 it lowers t1, and p = 0 drops the segment when it starts outside. With clip x from 0
        // to 100, a=(−10,50) and b=(90,50): left gives t0=0.1 and right's t=1.1 leaves t1 at 1, so
        // a becomes (0,50).
        double t0 = 0.0, t1 = 1.0;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0.0) {
                if (q[i] < 0.0)
                    return false;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0.0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            if (t0 > t1)
                return false;
        }
        // The start is copied because a is overwritten before b is computed from it.
        const QPointF start = a;
        a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
        b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
        return true;
    }

    void flush(QPolygonF& run)
    {
        // A run of a single point draws nothing, and the run is cleared either way.
        if (run.size() >= 2)
            p_.drawPolyline(run);
        run.clear();
    }

    void drawSubsetLine(int subset)
    {
        p_.setPen(subsetPen(subset));
        // Consecutive positioned points become polylines, one drawPolyline per unbroken run. A
        // point with no position ends the run, and the next segment starts afresh.
        QPolygonF run;
        run.reserve(s_.points);
        bool havePrevious = false;
        QPointF previous;
        for (int i = 0; i < s_.points; ++i) {
            const std::optional<QPointF> at = l_.pointPosition(s_, subset, i);
            if (!at) {
                flush(run);
                havePrevious = false;
                continue;
            }
            if (havePrevious) {
                QPointF a = previous;
                QPointF b = *at;
                if (clip(a, b)) {
                    // A clipped start that differs from the run's last point means the line left
                    // the clip area and came back. The old run is drawn and a new one starts at
                    // the re-entry point.
                    if (run.isEmpty() || run.back() != a) {
                        flush(run);
                        run.append(a);
                    }
                    run.append(b);
                } else {
                    // A segment wholly outside the clip area ends the current run.
                    flush(run);
                }
            }
            previous = *at;
            havePrevious = true;
        }
        flush(run);
    }

    void drawSymbol(int type, QPointF c, double r)
    {
        const bool solid = type == pointtype::SolidDot || type == pointtype::SolidSquare ||
                           type == pointtype::SolidDiamond || type == pointtype::SolidUpTriangle ||
                           type == pointtype::SolidDownTriangle;
        // Solid types are filled in the pen's colour. Hollow ones get a transparent brush, and
        // callers reset the brush afterwards.
        p_.setBrush(solid ? p_.pen().color() : QColor(Qt::transparent));
        switch (type) {
        case pointtype::Plus:
            p_.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
            p_.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
            break;
        case pointtype::Cross:
            p_.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            p_.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            break;
        case pointtype::Dot:
        case pointtype::SolidDot:
            p_.drawEllipse(c, r, r);
            break;
        case pointtype::Square:
        case pointtype::SolidSquare:
            p_.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
            break;
        case pointtype::Diamond:
        case pointtype::SolidDiamond:
            p_.drawPolygon(QPolygonF({{c.x(), c.y() - r}, {c.x() + r, c.y()}, {c.x(), c.y() + r}, {c.x() - r, c.y()}}));
            break;
        case pointtype::UpTriangle:
        case pointtype::SolidUpTriangle:
            p_.drawPolygon(QPolygonF({{c.x(), c.y() - r}, {c.x() + r, c.y() + r}, {c.x() - r, c.y() + r}}));
            break;
        // Every other type, SolidDownTriangle and any type not named above included, draws a
        // downward triangle.
        default:
            p_.drawPolygon(QPolygonF({{c.x(), c.y() + r}, {c.x() + r, c.y() - r}, {c.x() - r, c.y() - r}}));
            break;
        }
    }

    void drawSubsetMarks(int subset)
    {
        p_.setPen(QPen(subsetColor(subset), lineWidth_));
        const double r = l_.fonts.unit * 0.35;
        for (int i = 0; i < s_.points; ++i) {
            const std::optional<QPointF> at = l_.pointPosition(s_, subset, i);
            // Symbols are drawn only for points inside the plot itself, not its clip margin, so no
            // symbol centres outside the frame.
            if (at && l_.plot.contains(*at))
                drawSymbol(s_.subset[subset].pointType, *at, r);
        }
        // Resets the brush so later outlines are not filled with the subset colour.
        p_.setBrush(Qt::NoBrush);
    }

    void drawSubsets()
    {
        p_.save();
        // Data is clipped to the plot plus its margin; restore removes the clip before the axes
        // are drawn.
        p_.setClipRect(dataClip_);
        const bool marks = marksPoints();
        for (int sub = 0; sub < s_.subsets; ++sub) {
            // Subsets that are not drawn, or whose axisOfSubset is below 0, are skipped. Each line
            // goes before its symbols so the symbols sit on top.
            if (!s_.subset[sub].drawn || axisOfSubset(s_, sub) < 0)
                continue;
            drawSubsetLine(sub);
            if (marks)
                drawSubsetMarks(sub);
        }
        p_.restore();
    }

    void drawVertLines()
    {
        for (const VertLine& v : s_.vertLine) {
            double ax = 0.0;
            // Only vertline::Drawn lines whose x ranges.x.toAxis can map are considered, and then
            // only those inside the plot horizontally.
            if (v.type != vertline::Drawn || !l_.ranges.x.toAxis(v.x, ax))
                continue;
            const double x = l_.xToDevice(ax);
            if (x < l_.plot.left() || x > l_.plot.right())
                continue;
            p_.setPen(QPen(toQColor(v.color), lineWidth_));
            p_.drawLine(QPointF(x, l_.plot.top()), QPointF(x, l_.plot.bottom()));
        }
    }

    void drawLegend()
    {
        if (l_.legendSubsets.empty())
            return;
        const QFontMetricsF fm(l_.fonts.label);
        const double u = l_.fonts.unit;
        const double lineH = fm.height() * 1.25;
        const bool column = s_.look.legendLocation == legend::Left || s_.look.legendLocation == legend::Right;
        const double entryW = l_.legendEntryWidth;
        const double widest = entryW - u * 3.5;
        // Left and Right stack one entry per row. Other locations fit as many entryW-wide entries
        // per row as possible, at least one, and centre the row. A 500-pixel area with entryW 120
        // takes 4 per row, so 6 entries give a 480-pixel row starting 240 left of centre, and
        // entry 5 lands in column 1 of row 1.
        const int perRow = column ? 1 : std::max(1, static_cast<int>(l_.legendArea.width() / entryW));
        const int count = static_cast<int>(l_.legendSubsets.size());
        const double rowW = std::min(perRow, count) * entryW;
        const double x0 = column ? l_.legendArea.left() : l_.legendArea.center().x() - rowW / 2;
        p_.setFont(l_.fonts.label);
        for (int k = 0; k < count; ++k) {
            const int sub = l_.legendSubsets[k];
            const double x = x0 + (k % perRow) * entryW;
            const double y = l_.legendArea.top() + u * 0.2 + (k / perRow) * lineH + lineH / 2;
            p_.setPen(subsetPen(sub));
            // Each entry has a 2-unit sample of the subset's pen, with its symbol at the middle
            // when points are marked, and its label from 2.8 units in.
            p_.drawLine(QPointF(x + u * 0.3, y), QPointF(x + u * 2.3, y));
            if (marksPoints()) {
                p_.setPen(QPen(subsetColor(sub), lineWidth_));
                drawSymbol(s_.subset[sub].pointType, QPointF(x + u * 1.3, y), u * 0.35);
                p_.setBrush(Qt::NoBrush);
            }
            p_.setPen(textColor());
            p_.drawText(QRectF(x + u * 2.8, y - fm.height() / 2, widest + u, fm.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, s_.subset[sub].label);
        }
    }

    // These references are valid only during the render call that builds this Painter.
    const ChartState& s_;
    QPainter& p_;
    const ChartLayout& l_;
    // This is the base stroke for border, ticks, grid and symbols, and the multiplier for
    // Document-style data pens.
    const double lineWidth_;
    const RenderStyle style_;
    const QRectF dataClip_;  // the plot and a margin for wide lines and symbols
    // The ticks of the x axis and of each placed y axis, for the grid and the axes.
    std::vector<Tick> xTicks_;
    // Indexed by axis number; only axes in l_.yAxes are filled and the rest stay empty.
    std::array<std::vector<Tick>, kYAxisCount> yTicks_;
};

}  // namespace

ChartLayout ChartRenderer::render(const ChartState& state, QPainter& painter, const QRectF& area,
                                  RenderStyle style)
{
    const ChartLayout layout = layoutChart(state, area);
    // The painter is saved first and restored last, so the caller gets its hints, pen and
    // transform back unchanged. Only Document style antialiases shapes, while text is always
    // antialiased.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, style == RenderStyle::Document);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    Painter(state, painter, layout, style).draw();
    painter.restore();
    return layout;
}

}  // namespace chart
