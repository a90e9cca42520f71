#include "frmDevice.h"

#include "LogWindow.h"
#include "NoInstrumentReason.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/LabelFit.h"
#include "forms/Placement.h"

#include <cstring>
#include <string>

namespace {

// Instruments are opened by link instance 0 to 9.
constexpr std::int16_t InstanceSlots = 10;

}  // namespace

frmDevice::frmDevice() : forms::Form(QStringLiteral("frmDevice"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setCentreOnOwner(true);
    setDesignSize(4500, 2400);
    KeyPreview = true;
}

void frmDevice::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Select Instrument"));
    auto* frame = new QGroupBox(QStringLiteral("Available Instruments"), window);
    forms::placeControl(frame, 120, 120, 4140, 900);
    fDevices = frame;
    auto* list = new QComboBox(frame);
    list->setPlaceholderText(QStringLiteral("None"));
    forms::placeControl(list, 120, 360, 3900, 360);
    lstDevice = list;
    auto* reason = new QLabel(window);
    reason->setWordWrap(true);
    reason->hide();
    forms::placeControl(reason, 120, 1140, 4140, 0);
    lblReason = reason;
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setDefault(true);
    forms::placeControl(ok, 1680, 1260, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(ok), [this] { cmdOK_Click(); });
    cmdOK = ok;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    forms::placeControl(cancel, 3045, 1260, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(cancel), [this] { cmdCancel_Click(); });
    cmdCancel = cancel;
}

// Every instance is looked at, whatever the count Scan returns: an instrument
// at instance 2 alone is listed too. The window may close while the scan lets
// the events in (the program's end): the scan then ends with it, as touching
// its controls would load it again.
void frmDevice::Form_Load()
{
    cmdOK->setEnabled(false);
    lstDevice->clear();
    QuillonClient& device = forms::the<LogWindow>().Device();
    device.Scan();
    for (std::int16_t slot = 0; slot < InstanceSlots; ++slot) {
        std::string serialNumber(SerialNumberLength + 1, '\0');
        if (device.GetSerialNumber(slot, serialNumber, SerialNumberLength)) {
            serialNumber.resize(std::strlen(serialNumber.c_str()));
            lstDevice->addItem(QString::fromLatin1(serialNumber.data(), static_cast<qsizetype>(serialNumber.size())));
            cmdOK->setEnabled(true);
        }
        forms::DoEvents();
        if (!isLoaded())
            return;
    }
    if (cmdOK->isEnabled())
        forms::setListIndex(lstDevice.get(), 0);
    else
        ShowReason();
}

// The dialog grows to show the device host's reason whole.
void frmDevice::ShowReason()
{
    const QString reason = NoInstrumentReason::Reasons();
    if (reason.isEmpty())
        return;
    lblReason->setText(reason);
    lblReason->show();
    forms::fitLabelToText(*this, lblReason.get());
}

// The pipes stay those of the command line: a terminal started on the
// console pipes does not take over the main program's record pipes.
void frmDevice::cmdOK_Click()
{
    LogWindow& window = forms::the<LogWindow>();
    if (window.ConfigureDevice(0, lstDevice->currentText().toLatin1().toStdString()))
        window.Device().Open();
    unload();
}

void frmDevice::cmdCancel_Click()
{
    unload();
}

// OK is the default button and Cancel the cancel button.
void frmDevice::Form_KeyDown(int& keyCode, int)
{
    if (keyCode == forms::KeyCode::Return && cmdOK->isEnabled()) {
        keyCode = 0;
        cmdOK_Click();
    } else if (keyCode == forms::KeyCode::Escape) {
        keyCode = 0;
        cmdCancel_Click();
    }
}
