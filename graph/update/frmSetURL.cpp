/*
 * A small dialog that edits the stored update address. Loading fills the box from
 * UpdateDialogs::UpdateAddress(). OK writes the box's text to the Web/URL setting and unloads the
 * form. The constructor registers the form under its name with the dialog registry.
 */
#include "frmSetURL.h"

#include "UpdateDialogs.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"

#include "forms/Events.h"
#include "forms/Placement.h"

frmSetURL::frmSetURL() : forms::Form(QStringLiteral("frmSetURL"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6030, 2130);
    DialogRegistry::Register(name(), this);
}

void frmSetURL::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Change update URL"));
    lblURL = new QLabel(QStringLiteral("Enter the address of the web page for updates, for example "
                                       "https://www.morvane.example/updates"),
                        window);
    lblURL.peek()->setWordWrap(true);
    forms::placeControl(lblURL.peek(), 120, 120, 5670, 495);
    txtURL = new QLineEdit(window);
    forms::placeControl(txtURL.peek(), 120, 720, 5670, 315);
    OKButton = new QPushButton(QStringLiteral("OK"), window);
    OKButton.peek()->setDefault(true);
    forms::placeControl(OKButton.peek(), 4695, 1200, 1095, 375);
    forms::onClick(static_cast<QAbstractButton*>(OKButton.peek()), [this] { OKButton_Click(); });
}

void frmSetURL::Form_Load()
{
    // The box starts from what UpdateAddress returns, so pressing OK without an edit writes that
    // same text back into Web/URL.
    txtURL->setText(UpdateDialogs::UpdateAddress());
}

void frmSetURL::OKButton_Click()
{
    // The text is stored as typed, with no check of its form; an empty box is stored too.
    MainModule::AppSettings().set("Web", "URL", txtURL->text().toStdString());
    unload();
}
