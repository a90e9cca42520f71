/*
 * Draws the tool picture onto a pixmap of at least 1×1 filled with the ground colour. A rounded
 * steel body goes across the middle, with eight coloured bands over it: four in the transmitter
 * colour over the left part and four in the receiver colour over the right.
 */
#include "AerialToolPicture.h"

#include <QLinearGradient>
#include <QPainter>

namespace AerialToolPicture {

namespace {

const QColor Ground(0x2F, 0x4F, 0x6F);
const QColor Transmitter(0xE0, 0x90, 0x30);
const QColor Receiver(0x40, 0xB0, 0x60);

// The tool lies across the picture, its end caps rounded.
QRectF BodyRect(QSize size)
{
    const double w = size.width(), h = size.height();
    // For a 100×60 picture this gives x 5, y 21, width 90 and height 18.
    return QRectF(w * 0.05, h * 0.35, w * 0.9, h * 0.3);
}

void DrawBody(QPainter& painter, const QRectF& body)
{
    QLinearGradient steel(body.topLeft(), body.bottomLeft());
    steel.setColorAt(0, QColor(0xE8, 0xE8, 0xE8));
    steel.setColorAt(0.5, QColor(0xA8, 0xA8, 0xA8));
    steel.setColorAt(1, QColor(0x70, 0x70, 0x70));
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    painter.setBrush(steel);
    // A corner radius of half the height makes each end a full semicircle.
    painter.drawRoundedRect(body, body.height() / 2, body.height() / 2);
}

// The transmitters in the left half, the receivers in the right half.
void DrawAerials(QPainter& painter, const QRectF& body)
{
    // Each band is 1/22 of the body's width, and bands in a group start two band widths apart.
    // Transmitters span from 12% to about 44% of the body, receivers from 56% to about 88%.
    const double band = body.width() / 22;
    painter.setPen(Qt::NoPen);
    for (int aerial = 0; aerial < 8; ++aerial) {
        const bool transmitter = aerial < 4;
        const double x = body.left() + body.width() * (transmitter ? 0.12 : 0.56) + (aerial % 4) * band * 2;
        painter.setBrush(transmitter ? Transmitter : Receiver);
        // Each band reaches one pixel above and below the body, so it shows over the outline.
        painter.drawRect(QRectF(x, body.top() - 1, band, body.height() + 2));
    }
}

}  // namespace

QPixmap Draw(QSize size)
{
    // An empty or zero size is raised to 1×1, so there is always a pixmap to fill and paint.
    QPixmap picture(size.expandedTo(QSize(1, 1)));
    picture.fill(Ground);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = BodyRect(picture.size());
    DrawBody(painter, body);
    DrawAerials(painter, body);
    // The painter is ended before the pixmap is returned, so painting is finished first.
    painter.end();
    return picture;
}

}  // namespace AerialToolPicture
