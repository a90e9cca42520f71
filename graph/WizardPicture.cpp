/*
 * Sizes a label to the left column of a dialog and fills it with a drawn picture: a blue gradient,
 * a golden sweep and the program title in the top quarter. The curve points are fractions of the
 * size, so the drawing scales with the window.
 */
#include "WizardPicture.h"

#include "MainModuleGlobals.h"

#include "forms/Form.h"
#include "forms/Twips.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace WizardPicture {

namespace {

// A sweep over a blue ground, with the program's name.
QPixmap Drawing(QSize size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient ground(0, 0, 0, size.height());
    ground.setColorAt(0, QColor(24, 48, 96));
    ground.setColorAt(1, QColor(70, 110, 170));
    painter.fillRect(picture.rect(), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 210, 80), 2));
    QPainterPath sweep;
    const double w = size.width(), h = size.height();
    sweep.moveTo(0.08 * w, 0.75 * h);
    sweep.cubicTo(0.45 * w, 0.75 * h, 0.5 * w, 0.25 * h, 0.6 * w, 0.5 * h);
    sweep.cubicTo(0.7 * w, 0.7 * h, 0.8 * w, 0.6 * h, 0.92 * w, 0.6 * h);
    painter.drawPath(sweep);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(12);
    painter.setFont(font);
    // Uses AppTitle, so a numbered second instance still shows the plain title.
    painter.drawText(QRect(0, 0, size.width(), size.height() / 4), Qt::AlignCenter, MainModule::AppTitle);
    return picture;
}

}  // namespace

void Place(QLabel& picture, forms::Form& window)
{
    // With an inner width of 6120 twips the column is 2280 twips wide, then converted to pixels.
    // The height always spans the whole inner height.
    const int width = forms::twipsToPixels(window.scaleWidth() * 2280 / 6120);
    const int height = forms::twipsToPixels(window.scaleHeight());
    picture.setGeometry(0, 0, width, height);
    // For an empty or negative size no pixmap is drawn, and the label keeps whatever pixmap it
    // already had.
    if (width > 0 && height > 0)
        picture.setPixmap(Drawing(QSize(width, height)));
}

}  // namespace WizardPicture
