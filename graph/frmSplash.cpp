/*
 * Shows a borderless start-up window centred on the screen, whose label covers the client area.
 * Form_Load paints the application title onto a dark blue picture that exactly matches that area.
 */
#include "frmSplash.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"

#include "forms/Twips.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap splashPicture(QSize size)
{
    QPixmap picture(size);
    picture.fill(QColor(24, 48, 96));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, MainModule::AppTitle);
    return picture;
}

}  // namespace

frmSplash::frmSplash() : forms::Form(QStringLiteral("frmSplash"))
{
    setBorderStyle(forms::BorderStyle::None);
    setControlBox(false);
    setShowInTaskbar(false);
    setDesignSize(9570, 7185);
    DialogRegistry::Register(name(), this);
}

void frmSplash::createControls(QWidget* window)
{
    imgSplash = new QLabel(window);
    imgSplash->setScaledContents(true);
}

void frmSplash::Form_Load()
{
    centreOver(nullptr);
    // The scale size is converted to pixels so the picture is drawn at the label's real size and
    // its stretching changes nothing.
    const QSize client(forms::twipsToPixels(scaleWidth()), forms::twipsToPixels(scaleHeight()));
    imgSplash->setGeometry(0, 0, client.width(), client.height());
    imgSplash->setPixmap(splashPicture(client));
}
