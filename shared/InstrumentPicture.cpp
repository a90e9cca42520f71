#include "InstrumentPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace InstrumentPicture {

namespace {

// The instrument's case, standing in the middle of the picture.
QRectF CaseRect(QSize size)
{
    // The case takes 80% of the width, and its height is 45% of the picture's height capped at 70%
    // of that width. A 200x200 picture gives a 160x90 case placed at (20, 55).
    const double width = size.width() * 0.8;
    const double height = std::min(size.height() * 0.45, width * 0.7);
    return QRectF((size.width() - width) / 2, (size.height() - height) / 2, width, height);
}

QPixmap Blank(QSize size)
{
    // Growing to at least 1x1 keeps an empty or zero size from producing a null pixmap that cannot
    // be painted.
    QPixmap picture(size.expandedTo(QSize(1, 1)));
    picture.fill(QColor(0x2F, 0x4F, 0x6F));
    return picture;
}

}  // namespace

QPixmap Instrument(const QString& strModel, QSize size)
{
    QPixmap picture = Blank(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = CaseRect(size);
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
    painter.setBrush(QColor(0xC8, 0xC8, 0xC0));
    painter.drawRoundedRect(body, 6, 6);

    // The display, the name under it and two connectors at the front.
    const QRectF display(body.left() + body.width() * 0.1, body.top() + body.height() * 0.12, body.width() * 0.8,
                         body.height() * 0.3);
    painter.setBrush(QColor(0x1E, 0x5A, 0x32));
    painter.drawRect(display);
    QFont font = painter.font();
    font.setBold(true);
    // The text height follows the case, with a floor of 8 pixels for small pictures.
    font.setPixelSize(std::max(8, static_cast<int>(body.height() * 0.16)));
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.drawText(QRectF(body.left(), display.bottom(), body.width(), body.height() * 0.28), Qt::AlignCenter,
                     strModel);
    const double radius = body.height() * 0.09;
    painter.setBrush(QColor(0xB0, 0x90, 0x30));
    // The connectors sit at 30% and 70% across the case, their centres two radii above its bottom.
    for (double x : {0.3, 0.7})
        painter.drawEllipse(QPointF(body.left() + body.width() * x, body.bottom() - radius * 2), radius, radius);
    return picture;
}

QPixmap Unknown(QSize size)
{
    QPixmap picture = Blank(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = CaseRect(size);
    painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC0), 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    // The question mark is half the case height, with a floor of 10 pixels.
    font.setPixelSize(std::max(10, static_cast<int>(body.height() * 0.5)));
    painter.setFont(font);
    painter.drawText(body, Qt::AlignCenter, QStringLiteral("?"));
    return picture;
}

}  // namespace InstrumentPicture
