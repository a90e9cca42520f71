/*
 * Builds the instrument information dialog: a picture column on the left and nine caption and
 * value rows on the right, filled from the shared instrument state. Form_Load resets every value
 * to "Unknown". Update, which the main window calls before its modal show, picks one of three
 * picture labels by model number, renders its pixmap and writes each reported field. The Console
 * button starts an external terminal program on the link's instance and closes the link first when
 * the test schedule setting is 0. OK and Return only hide the window, while Escape unloads it.
 */
#include "frmDeviceProperties.h"

#include "DeviceModule.h"
#include "InstrumentDialogs.h"
#include "InstrumentPicture.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Services.h"
#include "forms/Placement.h"
#include "frmTesmerMessage.h"

frmDeviceProperties::frmDeviceProperties() : forms::Form(QStringLiteral("frmDeviceProperties"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setCentreOnOwner(true);
    setDesignSize(7200, 4440);
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

void frmDeviceProperties::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("About Instrument"));
    lblHeading = new QLabel(QStringLiteral("Morvane Instruments"), window);
    QFont heading = lblHeading.peek()->font();
    heading.setPointSize(12);
    lblHeading.peek()->setFont(heading);
    lblHeading.peek()->setAlignment(Qt::AlignCenter);
    forms::placeControl(lblHeading.peek(), 2760, 120, 4320, 360);
    // The three picture labels share one place; all of them start hidden, and Update shows exactly
    // one.
    for (forms::Ctl<QLabel>* picture : {&imgUnknown, &imgR41, &imgJ58}) {
        *picture = new QLabel(window);
        picture->peek()->hide();
    }

    // Pairs each caption with the member that will hold its value, so a single loop creates and
    // places both labels.
    struct Row {
        const char* caption;
        forms::Ctl<QLabel>* value;
    };
    const Row rows[] = {
        {"Model Number:", &lblModelNumberField},         {"Hardware Version:", &lblHardwareVersionField},
        {"Firmware Version:", &lblDeviceVersion},        {"Serial Number:", &lblSerialNumberField},
        {"Frequency range:", &lblFrequencyRangeField},   {"Amplitude range:", &lblAmplitudeRangeField},
        {"Phase range:", &lblPhaseRangeField},           {"Impedance range:", &lblImpedanceRangeField},
        {"I/O capability:", &lblIOCapablilityFleld},
    };
    // Beside the picture column: the captions, and the values in the rest of
    // the width, wide enough for the texts the instrument reports.
    int top = 600;
    // Rows sit 300 apart starting at 600, so after the nine rows top is 600 + 9 × 300 = 3300, and
    // the buttons go 120 below that, at 3420.
    for (const Row& row : rows) {
        auto* caption = new QLabel(QString::fromLatin1(row.caption), window);
        forms::placeControl(caption, 2760, top, 1755, 255);
        *row.value = new QLabel(window);
        forms::placeControl(row.value->peek(), 4560, top, 2520, 255);
        top += 300;
    }
    cmdConsole = new QPushButton(QStringLiteral("&Console"), window);
    forms::placeControl(cmdConsole.peek(), 4470, top + 120, 1215, 375);
    cmdOK = new QPushButton(QStringLiteral("&OK"), window);
    forms::placeControl(cmdOK.peek(), 5865, top + 120, 1215, 375);
    cmdOK.peek()->setDefault(true);
    forms::onClick(static_cast<QAbstractButton*>(cmdConsole.peek()), [this] { cmdConsole_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

// Every load starts from "Unknown"; Update overwrites the values when it runs.
void frmDeviceProperties::Form_Load()
{
    ShowUnknown();
}

// Lists the nine value labels in the same order as the rows table in createControls, so a new row
// has to be added in both places.
QList<QLabel*> frmDeviceProperties::ValueLabels()
{
    return {lblModelNumberField.get(),    lblHardwareVersionField.get(), lblDeviceVersion.get(),
            lblSerialNumberField.get(),   lblFrequencyRangeField.get(),  lblAmplitudeRangeField.get(),
            lblPhaseRangeField.get(),     lblImpedanceRangeField.get(),  lblIOCapablilityFleld.get()};
}

void frmDeviceProperties::ShowUnknown()
{
    for (QLabel* label : ValueLabels())
        label->setText(QStringLiteral("Unknown"));
}

void frmDeviceProperties::Update()
{
    const InstrumentState& s = DeviceModule::state();
    // Any model number other than these two, including an empty one, keeps the unknown picture.
    QLabel* shown = imgUnknown.get();
    if (s.strModelNumber == QLatin1String("R41"))
        shown = imgR41.get();
    else if (s.strModelNumber == QLatin1String("J58"))
        shown = imgJ58.get();
    // The others are hidden because Update can run again for a different model while the form
    // stays loaded.
    for (QLabel* picture : {imgUnknown.get(), imgR41.get(), imgJ58.get()})
        picture->setVisible(picture == shown);
    // Placed before setPixmap, since the image is rendered for the label's size; this is the same
    // width rule as the selection dialog, so a scale width of 6120 gives 2280.
    forms::placeControl(shown, 0, 0, scaleWidth() * 2280 / 6120, scaleHeight());
    shown->setPixmap(shown == imgUnknown.get() ? InstrumentPicture::Unknown(shown->size())
                                               : InstrumentPicture::Instrument(s.strModelNumber, shown->size()));

    lblModelNumberField->setText(s.strModelNumber);
    lblHardwareVersionField->setText(DeviceModule::NumberText(s.dblHardwareVersion));
    // The text is "V", or "DEBUG V" when the debug flag is set, followed by the major, minor and
    // build numbers joined by dots.
    lblDeviceVersion->setText((s.bfDebugFirmware ? QStringLiteral("DEBUG V") : QStringLiteral("V")) +
                              DeviceModule::PlainNumberText(s.dblFirmwareMajor) + QStringLiteral(".") + DeviceModule::PlainNumberText(s.dblFirmwareMinor) +
                              QStringLiteral(".") + DeviceModule::PlainNumberText(s.dblFirmwareBuild));
    lblSerialNumberField->setText(s.strSerialNumber);
    lblFrequencyRangeField->setText(s.strFrequencyRange);
    lblAmplitudeRangeField->setText(s.strAmplitudeRange);
    lblPhaseRangeField->setText(s.strPhaseRange);
    lblImpedanceRangeField->setText(s.strImpedanceRange);
    lblIOCapablilityFleld->setText(s.strIOCapability);
}

QString frmDeviceProperties::TerminalProgram()
{
    // The program is expected in the application's own directory; startProgram reports whether it
    // started.
    return forms::App::path() + QStringLiteral("/pellion");
}

QStringList frmDeviceProperties::TerminalArguments(std::int16_t iInstance)
{
    // The instance is passed as -d, followed by two fixed options; instance 2, for example, gives
    // "-d=2", "-i=3", "-o=2".
    return {QStringLiteral("-d=") + QString::number(iInstance), QStringLiteral("-i=3"), QStringLiteral("-o=2")};
}

// The terminal takes the instrument on its second pair of pipes. Without the
// test schedule option the link is closed first (the window then goes with
// the disconnection); with it, both programs share the open instrument.
void frmDeviceProperties::cmdConsole_Click()
{
    frmMain& main = *MainModule::gfrmMain;
    DeviceLink& link = main.Device();
    // A closed link gives instance 0. The instance is read before the link may be closed below,
    // because a closed link no longer reports the instrument's instance.
    const std::int16_t instance = link.IsOpen() ? link.GetInstance() : std::int16_t{0};
    if (InstrumentDialogs::TestScheduleSetting() == 0) {
        link.Close();
        DeviceModule::WaitForInstrument(6, 2);
    }
    // Closing the link may have unloaded this window through the disconnection, so the button is
    // touched only while the form is still loaded; touching it otherwise would load the form
    // again.
    if (isLoaded())
        cmdConsole->setEnabled(false);
    // The button stays disabled while startProgram runs, which blocks a second click in that time.
    const bool started = forms::startProgram(TerminalProgram(), TerminalArguments(instance));
    if (isLoaded())
        cmdConsole->setEnabled(true);
    // The failure message names the full program path and is shown over the main window, because
    // this window may be gone by now.
    if (!started)
        forms::the<frmTesmerMessage>().message(&main,
                                               QStringLiteral("The terminal program could not be started: ") +
                                                   TerminalProgram(),
                                               48, QStringLiteral("Console"));
}

void frmDeviceProperties::Form_KeyDown(int& keyCode, int)
{
    // Unlike OK, which only hides the window, Escape unloads it, so the next load resets every
    // value to "Unknown" through Form_Load.
    if (keyCode == forms::KeyCode::Escape) {
        keyCode = 0;
        unload();
    } else if (keyCode == forms::KeyCode::Return) {
        keyCode = 0;
        cmdOK_Click();
    }
}
