/*
 * Maps a tool bar key to an icon. A table pairs each key with an optional icon theme name and a
 * drawing function. Picture finds the entry by key, ignoring letter case, and paints its drawing
 * into a 20 by 20 transparent pixmap with antialiasing and a dark 1.5 pixel pen. The result is
 * either returned as it is or passed as the fallback to the theme lookup. Helpers share one
 * painter, so each sets the brush or pen it needs, and whatever it leaves carries into later steps
 * of the same drawing.
 */
#include "imlToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <vector>

namespace imlToolbarIcons {

namespace {

using Drawing = std::function<void(QPainter&)>;

// A picture drawn on a 20 x 20 pixel square.
QIcon Drawn(const Drawing& draw)
{
    QPixmap picture(20, 20);
    // A new QPixmap's contents are undefined, so it is filled transparent before painting.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    draw(painter);
    return QIcon(picture);
}

void Page(QPainter& p)
{
    p.setBrush(Qt::white);
    // A page outline whose top right corner is cut from (12,2) to (16,6); the white fill covers
    // anything drawn under it.
    p.drawPolygon(QPolygonF({{4, 2}, {12, 2}, {16, 6}, {16, 18}, {4, 18}}));
}

void Arrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    // Unit vector along the shaft; from and to must differ. For example, from (8,12) to (18,12)
    // gives d = (1,0), so the head lines end at (14,15) and (14,9).
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    // Perpendicular to d, giving the sideways spread of the arrow head.
    const QPointF n(-d.y(), d.x());
    p.drawLine(to, to - 4 * d + 3 * n);
    p.drawLine(to, to - 4 * d - 3 * n);
}

void Text(QPainter& p, const QString& text, QColor colour = QColor(40, 40, 40))
{
    QFont font = p.font();
    // A pixel size keeps the glyph the same on the 20 pixel square whatever the screen's DPI.
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    // The pen becomes the text colour and stays on the painter after the function returns.
    p.setPen(colour);
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, text);
}

void Curve(QPainter& p)
{
    QPainterPath sweep;
    sweep.moveTo(2, 15);
    sweep.cubicTo(8, 15, 9, 4, 11, 8);
    sweep.cubicTo(13, 13, 15, 11, 18, 11);
    // No brush, so the open path is stroked and not filled.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 160), 1.5));
    p.drawPath(sweep);
}

struct Entry {
    const char* key;
    const char* themeName;   // empty: no standard icon fits
    Drawing draw;
};

const std::vector<Entry>& Entries()
{
    // Built once on first use and kept for the process. The 22 keys all differ, ignoring case, so
    // the order of the entries never decides a match.
    static const std::vector<Entry> entries = {
        {"New", "document-new", [](QPainter& p) { Page(p); }},
        {"Open", "document-open",
         [](QPainter& p) {
             p.setBrush(QColor(230, 190, 80));
             p.drawPolygon(QPolygonF({{2, 6}, {8, 6}, {10, 8}, {18, 8}, {18, 17}, {2, 17}}));
         }},
        {"Save", "document-save",
         [](QPainter& p) {
             p.setBrush(QColor(60, 90, 160));
             p.drawRect(QRectF(3, 3, 14, 14));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(6, 3, 8, 5));
         }},
        {"Export Data", "",
         [](QPainter& p) {
             Page(p);
             Arrow(p, {8, 12}, {18, 12});
         }},
        {"Print", "document-print",
         [](QPainter& p) {
             p.setBrush(Qt::white);
             p.drawRect(QRectF(6, 2, 8, 6));
             p.setBrush(QColor(160, 160, 160));
             p.drawRect(QRectF(2, 8, 16, 7));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(6, 13, 8, 5));
         }},
        {"Cut", "edit-cut",
         [](QPainter& p) {
             p.drawLine(QPointF(6, 2), QPointF(13, 14));
             p.drawLine(QPointF(14, 2), QPointF(7, 14));
             p.drawEllipse(QPointF(6, 16), 2.5, 2.5);
             p.drawEllipse(QPointF(14, 16), 2.5, 2.5);
         }},
        {"Copy", "edit-copy",
         [](QPainter& p) {
             p.setBrush(Qt::white);
             p.drawRect(QRectF(3, 2, 10, 12));
             p.drawRect(QRectF(7, 6, 10, 12));
         }},
        {"Paste", "edit-paste",
         [](QPainter& p) {
             p.setBrush(QColor(190, 140, 80));
             p.drawRect(QRectF(3, 3, 12, 15));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(8, 7, 9, 11));
         }},
        {"GraphView", "",
         [](QPainter& p) {
             p.drawLine(QPointF(2, 2), QPointF(2, 18));
             p.drawLine(QPointF(2, 18), QPointF(18, 18));
             Curve(p);
         }},
        {"Add Text", "insert-text", [](QPainter& p) { Text(p, QStringLiteral("A")); }},
        {"Mark Points", "",
         [](QPainter& p) {
             Curve(p);
             p.setBrush(QColor(200, 0, 0));
             // Dropping the pen gives filled markers with no outline. The three points are the
             // curve's start (2,15), its middle join (11,8) and its end (18,11).
             p.setPen(Qt::NoPen);
             for (QPointF point : {QPointF(2, 15), QPointF(11, 8), QPointF(18, 11)})
                 p.drawRect(QRectF(point - QPointF(1.5, 1.5), QSizeF(3, 3)));
         }},
        {"Zoom Extents", "zoom-fit-best",
         [](QPainter& p) {
             p.drawRect(QRectF(2, 2, 16, 16));
             Arrow(p, {10, 10}, {4, 4});
             Arrow(p, {10, 10}, {16, 16});
         }},
        {"Undo", "edit-undo",
         [](QPainter& p) {
             // Qt arc angles are in sixteenths of a degree, counted counter-clockwise from three
             // o'clock. This arc starts at the top and sweeps 200 degrees clockwise.
             p.drawArc(QRectF(4, 5, 12, 10), 90 * 16, -200 * 16);
             Arrow(p, {10, 5}, {4, 5});
         }},
        {"Redo", "edit-redo",
         [](QPainter& p) {
             // The same arc mirrored: a positive sweep runs counter-clockwise.
             p.drawArc(QRectF(4, 5, 12, 10), 90 * 16, 200 * 16);
             Arrow(p, {10, 5}, {16, 5});
         }},
        {"Start Test", "media-playback-start",
         [](QPainter& p) {
             p.setBrush(QColor(0, 150, 0));
             p.drawPolygon(QPolygonF({{5, 3}, {17, 10}, {5, 17}}));
         }},
        {"Stop Test", "media-playback-stop",
         [](QPainter& p) {
             p.setBrush(QColor(200, 0, 0));
             p.drawRect(QRectF(4, 4, 12, 12));
         }},
        {"Repeat Test", "media-playlist-repeat",
         [](QPainter& p) {
             // Leaves a 60 degree gap around three o'clock, where the arrow head sits.
             p.drawArc(QRectF(3, 3, 14, 14), 30 * 16, 300 * 16);
             Arrow(p, {15, 4}, {16, 8});
         }},
        {"Test Settings", "",
         [](QPainter& p) {
             for (int y : {5, 10, 15})
                 p.drawLine(QPointF(2, y), QPointF(18, y));
             p.setBrush(QColor(60, 90, 160));
             p.drawRect(QRectF(5, 3, 3, 4));
             p.drawRect(QRectF(12, 8, 3, 4));
             p.drawRect(QRectF(8, 13, 3, 4));
         }},
        {"Connect Device", "",
         [](QPainter& p) {
             p.setBrush(QColor(160, 160, 160));
             p.drawRect(QRectF(2, 6, 8, 8));
             p.drawLine(QPointF(10, 10), QPointF(18, 10));
             p.drawLine(QPointF(14, 7), QPointF(14, 13));
             p.drawLine(QPointF(17, 7), QPointF(17, 13));
         }},
        {"Previous document", "go-previous", [](QPainter& p) { Arrow(p, {17, 10}, {3, 10}); }},
        {"Next document", "go-next", [](QPainter& p) { Arrow(p, {3, 10}, {17, 10}); }},
        {"Help", "help-contents", [](QPainter& p) { Text(p, QStringLiteral("?"), QColor(0, 0, 160)); }},
    };
    return entries;
}

}  // namespace

QIcon Picture(const QString& key)
{
    // A linear search through the table on each call, and a new pixmap is drawn each time.
    for (const Entry& entry : Entries()) {
        if (key.compare(QLatin1String(entry.key), Qt::CaseInsensitive) != 0)
            continue;
        const QIcon drawn = Drawn(entry.draw);
        // An empty theme name skips the theme. Otherwise fromTheme returns the drawn icon when the
        // theme has no icon of that name.
        return *entry.themeName ? QIcon::fromTheme(QLatin1String(entry.themeName), drawn) : drawn;
    }
    // A key with no entry gives a null icon.
    return QIcon();
}

}  // namespace imlToolbarIcons
