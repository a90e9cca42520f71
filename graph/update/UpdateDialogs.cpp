/*
 * Shared helpers for the update windows: they create the windows, read the update address and
 * folder from the settings, and place the instrument picture.
 */
#include "UpdateDialogs.h"

#include "frmSetURL.h"
#include "frmUpdate.h"
#include "frmUpgrade.h"
#include "frmWebUpgrade.h"

#include "MainModuleGlobals.h"
#include "InstrumentPicture.h"

#include "forms/App.h"
#include "forms/Placement.h"
#include "forms/Services.h"

#include <QLabel>

namespace UpdateDialogs {

void MakeDialogs()
{
    forms::the<frmUpdate>();
    forms::the<frmWebUpgrade>();
    forms::the<frmUpgrade>();
    forms::the<frmSetURL>();
}

QString UpdateAddress()
{
    return QString::fromStdString(
        MainModule::AppSettings().get("Web", "URL", DefaultUpdateAddress.toStdString()));
}

QUrl FileAddress(const QString& name)
{
    QString address = UpdateAddress();
    // Trailing slashes go, so an address ending "updates//" and the name A.exe give one ending
    // "updates/A.exe".
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return QUrl(address + QLatin1Char('/') + name);
}

QString AgentName()
{
    return MainModule::ProgramVersionText();
}

QString UpdateFolder()
{
    const QString stored = QString::fromStdString(MainModule::AppSettings().get("Paths", "UpdateFiles", ""));
    if (!stored.isEmpty())
        return stored;
    const QString documents = forms::documentsFolder();
    // Empty when the documents folder is not known.
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/Morvane/Updates");
}

void PlacePicture(QLabel* picture, forms::Form& window)
{
    // On an inner width of 6120 the picture is 2280 wide; on 3060 it is 1140.
    forms::placeControl(picture, 0, 0, window.scaleWidth() * 2280 / 6120, window.scaleHeight());
    picture->setPixmap(InstrumentPicture::Instrument(QStringLiteral("R41"), picture->size()));
}

}  // namespace UpdateDialogs
