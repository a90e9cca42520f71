/*
 * Builds the instrument selection dialog, scans the link for instrument serial numbers to fill its
 * drop-down list, and opens the instrument the user picks. ScanBus loads the form, clears and
 * refills the list, enables OK only when at least one serial was found, and rewrites the prompt;
 * the main window then shows the dialog modally. OK configures the main window's link with the
 * chosen serial, opens it and hides the dialog through Dismiss, while Cancel unloads it. Loading
 * and scanning both pump events, so each step checks isLoaded again before it touches a control.
 */
#include "frmDevice.h"

#include "DeviceModule.h"
#include "InstrumentDialogs.h"
#include "InstrumentPicture.h"
#include "NoInstrumentReason.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/LabelFit.h"
#include "forms/Services.h"
#include "forms/Placement.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every caller works on the one link that the main window owns, so the serial chosen here
// configures the same link that the test commands write to.
DeviceLink& Link()
{
    return MainModule::gfrmMain->Device();
}

// Built once on first use and shared by the initial layout and ShowPrompt, which either shows it
// alone or extends it with a reason.
const QString& PromptText()
{
    static const QString text = QStringLiteral(
        "Please make sure that an instrument is plugged in. Select the serial number of the instrument you wish to "
        "use from the drop down list box below. If the instrument is not in the list then click the Refresh button. "
        "Click OK to continue.");
    return text;
}

}  // namespace

// KeyPreview lets Form_KeyDown see Escape and Return before the focused control does; the form is
// registered under the same name that Device_Connect passes to InstrumentDialogs::Unload.
frmDevice::frmDevice() : forms::Form(QStringLiteral("frmDevice"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setCentreOnOwner(true);
    setDesignSize(6210, 4740);
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

void frmDevice::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Select Instrument"));
    imgDevice = new QLabel(window);
    imgDevice.peek()->setScaledContents(true);
    lblPrompt = new QLabel(PromptText(), window);
    lblPrompt.peek()->setWordWrap(true);
    // The right-hand column starts at 2400; the picture fills the space to its left and is sized
    // later in PlacePicture.
    forms::placeControl(lblPrompt.peek(), 2400, 120, 3600, 1740);
    lstDevice = new QComboBox(window);
    forms::placeControl(lstDevice.peek(), 2400, 1980, 3600, 330);
    lblMoreInfo = new QLabel(
        QStringLiteral("For more information about Morvane Instrument's products and support click the button below:"),
        window);
    lblMoreInfo.peek()->setWordWrap(true);
    forms::placeControl(lblMoreInfo.peek(), 2400, 2460, 3600, 780);
    cmdBrowseTo = new QPushButton(QStringLiteral("&More Info..."), window);
    forms::placeControl(cmdBrowseTo.peek(), 2400, 3300, 1215, 375);
    cmdRefresh = new QPushButton(QStringLiteral("&Refresh"), window);
    forms::placeControl(cmdRefresh.peek(), 2400, 3840, 1095, 375);
    cmdOK = new QPushButton(QStringLiteral("&OK"), window);
    forms::placeControl(cmdOK.peek(), 3645, 3840, 1095, 375);
    cmdOK.peek()->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), window);
    forms::placeControl(cmdCancel.peek(), 4890, 3840, 1095, 375);

    // Each button calls a member handler, so Form_KeyDown's keyboard path and the clicks run the
    // same code.
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdRefresh.peek()), [this] { cmdRefresh_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdCancel.peek()), [this] { cmdCancel_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdBrowseTo.peek()), [this] { cmdBrowseTo_Click(); });
}

void frmDevice::Form_Load()
{
    // The picture is sized from the window's current scale size, so it is placed on load and not
    // in createControls; DoEvents lets pending events run before load returns to ScanBus.
    PlacePicture();
    forms::DoEvents();
}

void frmDevice::PlacePicture()
{
    // Width is the scale width times 2280/6120: a scale width of 6120 gives a picture 2280 wide,
    // at the left edge and as tall as the window.
    forms::placeControl(imgDevice.get(), 0, 0, scaleWidth() * 2280 / 6120, scaleHeight());
    // The pixmap is rendered for the label's new size, so it has to follow the placement.
    imgDevice->setPixmap(InstrumentPicture::Instrument(QStringLiteral("R41"), imgDevice->size()));
}

// With no instrument listed, the prompt goes on with the device host's reason
// when it has one, and the dialog grows to show it whole.
void frmDevice::ShowPrompt()
{
    // OK's enabled state stands for at least one serial being listed, which ScanBus sets before it
    // calls this.
    lblPrompt->setText(cmdOK->isEnabled() ? PromptText() : NoInstrumentReason::Added(PromptText()));
    // Fitting the label may resize the window; comparing the heights tells whether the full-height
    // picture must be placed again.
    const double before = height();
    forms::fitLabelToText(*this, lblPrompt.get());
    if (height() != before)
        PlacePicture();
}

// The window may close while the scan lets the events in, in its Form_Load
// too (Cancel, an instrument connected, the program's end): the scan then
// ends with it, as touching its controls would load it again.
void frmDevice::ScanBus()
{
    try {
        // load() runs Form_Load on first use, and that pumps events, so the form may already be
        // gone when it returns.
        load();
        if (!isLoaded())
            return;
        // OK stays off during the scan, so Return in Form_KeyDown cannot open the link from a
        // half-filled list.
        cmdOK->setEnabled(false);
        lstDevice->clear();
        DeviceModule::WaitForInstrument(11, 1);
        // Every slot is read: the instruments need not sit at the lowest instances.
        const std::vector<std::string> serials = ScanSerialNumbers(Link(), [] { forms::DoEvents(); });
        // ScanSerialNumbers pumps events while it reads, so Cancel or a connection may have
        // unloaded the form in the meantime.
        if (!isLoaded())
            return;
        for (const std::string& serial : serials) {
            lstDevice->addItem(QString::fromLatin1(serial.data(), static_cast<qsizetype>(serial.size())));
            // Because OK is enabled once per item added, it ends up enabled exactly when the list
            // is non-empty; an empty result leaves it off.
            cmdOK->setEnabled(true);
        }
        // Selects the first serial, so OK opens it unless the user picks another.
        if (cmdOK->isEnabled())
            lstDevice->setCurrentIndex(0);
        ShowPrompt();
    } catch (const std::exception&) {
        // A standard exception thrown during the scan closes the link and hides the dialog instead
        // of propagating to the caller.
        Link().Close();
        Dismiss();
    }
}

void frmDevice::cmdOK_Click()
{
    // The serial is converted as Latin-1, the same encoding ScanBus used when it added the item.
    const QString serial = lstDevice->currentText();
    // Opening may raise the Connect event, and its handler unloads this form; that is why Dismiss
    // checks isLoaded first.
    Link().SetConfiguration("Quillon", 1, 0, 0, serial.toLatin1().toStdString());
    Link().Open();
    Dismiss();
}

void frmDevice::Dismiss()
{
    // Touching a control of an unloaded form would load it again.
    if (!isLoaded())
        return;
    // OK goes off, so a stray Return cannot act again before the next ScanBus refills the list.
    cmdOK->setEnabled(false);
    hide();
}

void frmDevice::cmdBrowseTo_Click()
{
    forms::shellOpenWebAddress(InstrumentDialogs::MakerWebAddress());
}

// OK is the default button, Cancel the cancel button.
void frmDevice::Form_KeyDown(int& keyCode, int)
{
    // Setting keyCode to 0 keeps the key from reaching the focused control; Return acts only while
    // OK is enabled, so it does nothing when the list is empty.
    if (keyCode == forms::KeyCode::Escape) {
        keyCode = 0;
        cmdCancel_Click();
    } else if (keyCode == forms::KeyCode::Return && cmdOK->isEnabled()) {
        keyCode = 0;
        cmdOK_Click();
    }
}
