/*
 * Draws the test type question's connection pictures on transparent pixmaps of a requested size.
 * Each drawing makes a Canvas, places its lines, box and terminal circles as fractions of the
 * width and height, and then takes the finished pixmap. Terminals sit one radius plus a pixel in
 * from each side so that their circles stay inside the picture.
 */
#include "ConnectionDrawing.h"

#include <QPainter>

#include <algorithm>

namespace ConnectionDrawing {

namespace {

constexpr double kTerminalRadius = 3;

// A clear picture with a painter set for black lines.
struct Canvas {
    // Expanding to at least 1×1 keeps the pixmap from being null when an empty size is asked for;
    // the drawings still lay out against the requested size.
    explicit Canvas(QSize size) : picture(size.expandedTo(QSize(1, 1)))
    {
        picture.fill(Qt::transparent);
        painter.begin(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1.5));
        // The white brush fills the box, the crystal and the terminal circles, so that they cover
        // the line ends they are drawn over.
        painter.setBrush(Qt::white);
    }
    // The finished picture.
    QPixmap take()
    {
        // The painter is ended before the pixmap is returned, so painting on it is finished; the
        // Canvas draws nothing after this.
        painter.end();
        return picture;
    }
    QPixmap picture;
    QPainter painter;
};

void Terminal(QPainter& painter, QPointF at)
{
    painter.drawEllipse(at, kTerminalRadius, kTerminalRadius);
}

}  // namespace

QPixmap TwoPort(QSize size)
{
    Canvas canvas(size);
    QPainter& p = canvas.painter;
    const double w = size.width(), h = size.height();
    // For a width of 100, the terminals sit at x = 4 and x = 96.
    const double left = kTerminalRadius + 1, right = w - kTerminalRadius - 1;
    const double signal = h * 0.3, ground = h * 0.8;
    // The box spans 35% to 65% of the width and 12% to 92% of the height, so both the signal line
    // (30%) and the return line (80%) meet its sides.
    const QRectF box(w * 0.35, h * 0.12, w * 0.3, h * 0.8);
    p.drawLine(QPointF(left, signal), QPointF(box.left(), signal));
    p.drawLine(QPointF(box.right(), signal), QPointF(right, signal));
    p.drawLine(QPointF(left, ground), QPointF(box.left(), ground));
    p.drawLine(QPointF(box.right(), ground), QPointF(right, ground));
    p.drawRect(box);
    // The terminals are drawn after the lines, so each filled circle hides the end of its line.
    for (double x : {left, right})
        for (double y : {signal, ground})
            Terminal(p, QPointF(x, y));
    return canvas.take();
}

QPixmap TwoTerminal(QSize size)
{
    Canvas canvas(size);
    QPainter& p = canvas.painter;
    const double w = size.width(), h = size.height();
    const double left = kTerminalRadius + 1, right = w - kTerminalRadius - 1, y = h / 2;
    // The element: a crystal between two plates.
    const double plateHeight = std::max(6.0, h * 0.7);
    const double plateA = w * 0.42, plateB = w * 0.58;
    // The crystal is inset 2.5% of the width from each plate and is 70% of the plate height; for a
    // width of 100 the plates are at 42 and 58, and the crystal runs from 44.5 for 11.
    const QRectF crystal(plateA + w * 0.025, y - plateHeight * 0.35, plateB - plateA - w * 0.05, plateHeight * 0.7);
    p.drawLine(QPointF(left, y), QPointF(plateA, y));
    p.drawLine(QPointF(plateB, y), QPointF(right, y));
    p.drawLine(QPointF(plateA, y - plateHeight / 2), QPointF(plateA, y + plateHeight / 2));
    p.drawLine(QPointF(plateB, y - plateHeight / 2), QPointF(plateB, y + plateHeight / 2));
    p.drawRect(crystal);
    Terminal(p, QPointF(left, y));
    Terminal(p, QPointF(right, y));
    return canvas.take();
}

}  // namespace ConnectionDrawing
