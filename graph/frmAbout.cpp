/*
 * Runs the about box, a fixed dialog that registers itself under its form name so other code can
 * find it. It lays out its labels and buttons in design units, and on each load fills in the
 * program version and, when an instrument link is open, the firmware, hardware and serial number.
 * Its buttons open the update dialog from the registry, start a system information program from a
 * list of candidates, or unload the form. Key events record the modifier state in `iShiftState`.
 * The two label double clicks open their registry dialogs only while that state is nonzero, then
 * clear it. Return and Escape both act as OK, and a scripted answer closes the box the same way.
 */
#include "frmAbout.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "WizardPicture.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "common/SettingsStore.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Services.h"
#include "forms/Placement.h"
#include "frmTesmerMessage.h"

#include <QFileInfo>
#include <QFrame>
#include <QStandardPaths>

namespace {

// System information programs of the common desktops, tried in this order
// after the one named by "Paths"/"SystemInformation".
const char* const kSystemInformationPrograms[] = {"hardinfo2", "hardinfo", "kinfocenter", "lshw-gtk"};

// A program given by name (looked up on the PATH) or by path; empty when
// there is no such program.
QString findProgram(const QString& program)
{
    // An empty name yields an empty result, so an unset "SystemInformation" path is skipped by the
    // caller.
    if (program.isEmpty())
        return QString();
    // Any name containing '/' is treated as a path. It is accepted only when it is a regular,
    // executable file, and it is returned made absolute. A bare name such as "hardinfo" is
    // searched for on the PATH instead.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo file(program);
        return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

}  // namespace

frmAbout::frmAbout() : forms::Form(QStringLiteral("frmAbout"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6030, 4695);
    KeyPreview = true;
    // Registering under the form's name is what lets `DialogRegistry::Find` and the main window's
    // unload order reach this box.
    DialogRegistry::Register(name(), this);
}

void frmAbout::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("About Tarnveil"));
    // The modifier state is cleared whenever the controls are created, so a key held in an earlier
    // session cannot arm the hidden gestures.
    iShiftState = 0;
    imgAbout = new QLabel(window);
    imgAbout.peek()->setScaledContents(true);

    // Every label shares left 2520 and width 3375, centred and word-wrapped. Only a positive
    // `points` changes the font size; the default 0 keeps the font the label already has.
    const auto label = [window](const QString& text, double top, double height, double points = 0) {
        auto* l = new ClickLabel(text, window);
        forms::placeControl(l, 2520, top, 3375, height);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        if (points > 0) {
            QFont font = l->font();
            font.setPointSizeF(points);
            l->setFont(font);
        }
        return l;
    };
    const auto line = [window](double top) {
        auto* rule = new QFrame(window);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        forms::placeControl(rule, 2520, top, 3375, 30);
    };
    // The texts for the version, device version and serial number are placeholders that
    // `Form_Load` replaces.
    vlblName = label(QStringLiteral("Tarnveil"), 240, 360, 12);
    lblVersion = label(QStringLiteral("V0.00.00"), 660, 285);
    lblTitle = label(QStringLiteral("Impedance Amplitude and Phase Analyser graphing application."), 990, 570);
    line(1680);
    lblInstrument = label(QStringLiteral("Instrument"), 1800, 360, 12);
    lblDeviceVersion = label(QStringLiteral("Device version"), 2220, 285);
    lblSerialNumber = label(QStringLiteral("SN: XXXXXXXXXX"), 2580, 285);
    line(3240);
    lblCopyRight = label(QStringLiteral("(c) Morvane Instruments\nAll rights reserved."), 3360, 570, 9.75);
    vlblName.peek()->DblClick = [this] { vlblName_DblClick(); };
    lblCopyRight.peek()->DblClick = [this] { lblCopyRight_DblClick(); };

    // Wider than designed, so that the captions keep their margins in the
    // font; OK needs less.
    const auto button = [window](const QString& caption, double left, double width) {
        auto* b = new QPushButton(caption, window);
        forms::placeControl(b, left, 4200, width, 375);
        return b;
    };
    // Update spans 2340 to 3600, System Info 3645 to 4905 and OK 4950 to 5895. That leaves 45-unit
    // gaps between them and keeps all three inside the 6030-wide design.
    cmdUpgrade = button(QStringLiteral("&Update Info."), 2340, 1260);
    cmdSysInfo = button(QStringLiteral("&System Info."), 3645, 1260);
    cmdOK = button(QStringLiteral("OK"), 4950, 945);
    cmdOK.peek()->setDefault(true);
    // `onClick` takes a `QAbstractButton`, hence the casts.
    forms::onClick(static_cast<QAbstractButton*>(cmdUpgrade.peek()), [this] { cmdUpgrade_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdSysInfo.peek()), [this] { cmdSysInfo_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

void frmAbout::Form_Load()
{
    WizardPicture::Place(*imgAbout, *this);
    lblVersion->setText(QStringLiteral("V%1.%2.%3")
                            .arg(MainModule::AppMajor)
                            .arg(MainModule::AppMinor)
                            .arg(MainModule::AppRevision));
    using DeviceModule::PlainNumberText;
    const InstrumentState& instrument = DeviceModule::state();
    // Instrument details need both a main window and an open device link. Otherwise the serial
    // label is blanked and the device line reads "Not connected".
    if (MainModule::gfrmMain && MainModule::gfrmMain->Device().IsOpen()) {
        // Firmware major, minor and build are joined with dots after "V", or after "DEBUG V" for
        // debug firmware, followed by " Hardware V" and the hardware version.
        lblDeviceVersion->setText((instrument.bfDebugFirmware ? QStringLiteral("DEBUG V") : QStringLiteral("V")) +
                                  PlainNumberText(instrument.dblFirmwareMajor) + QLatin1Char('.') +
                                  PlainNumberText(instrument.dblFirmwareMinor) + QLatin1Char('.') +
                                  PlainNumberText(instrument.dblFirmwareBuild) + QStringLiteral(" Hardware V") +
                                  PlainNumberText(instrument.dblHardwareVersion));
        lblSerialNumber->setText(QStringLiteral("SN : ") + instrument.strSerialNumber);
    } else {
        lblSerialNumber->setText(QString());
        lblDeviceVersion->setText(QStringLiteral("Not connected"));
    }
}

// The update dialog, and the two gesture dialogs, belong to other parts of
// the program: each is shown when it has registered itself under its name.
void frmAbout::ShowDialog(const char* name)
{
    // A name no form has registered is ignored and nothing is shown.
    if (forms::Form* dialog = DialogRegistry::Find(QString::fromLatin1(name)))
        dialog->showModal(this);
}

void frmAbout::cmdUpgrade_Click()
{
    ShowDialog("frmUpdate");
    // A firmware or connection change made meanwhile shows at once.
    if (isLoaded())
        Form_Load();
}

void frmAbout::cmdSysInfo_Click()
{
    // The button stays disabled while the program is being started so that a second click cannot
    // launch it twice. It is re-enabled only if the box is still loaded afterwards.
    cmdSysInfo->setEnabled(false);
    StartSysInfo();
    if (isLoaded())
        cmdSysInfo->setEnabled(true);
}

void frmAbout::StartSysInfo()
{
    // The configured program comes first, then the four desktop programs in order.
    QStringList candidates{QString::fromStdString(MainModule::AppSettings().get("Paths", "SystemInformation", ""))};
    for (const char* program : kSystemInformationPrograms)
        candidates << QString::fromLatin1(program);
    for (const QString& candidate : candidates) {
        const QString program = findProgram(candidate);
        if (program.isEmpty())
            continue;
        // The first candidate that exists is the only one tried. If starting it fails, the loop
        // stops instead of trying the rest and the unavailable message is shown.
        if (forms::startProgram(program))
            return;
        break;
    }
    forms::the<frmTesmerMessage>().message(this, QStringLiteral("System Information Is Unavailable At This Time"), 0,
                                           QStringLiteral("Get System Information"));
}

void frmAbout::cmdOK_Click()
{
    unload();
}

void frmAbout::lblCopyRight_DblClick()
{
    // The gesture needs Shift, Ctrl or Alt from the last key event. Clearing the state afterwards
    // means a second double click needs a fresh key event.
    if (iShiftState == 0)
        return;
    ShowDialog("frmSetURL");
    iShiftState = 0;
}

void frmAbout::vlblName_DblClick()
{
    if (iShiftState == 0)
        return;
    ShowDialog("frmTestSchedule");
    iShiftState = 0;
}

void frmAbout::Form_KeyDown(int& keyCode, int shift)
{
    // The modifiers are recorded on every key press, not just Return or Escape, so holding Shift
    // alone arms the gestures.
    iShiftState = static_cast<std::int16_t>(shift);
    // OK is both the default and the cancel button.
    if (keyCode == forms::KeyCode::Return || keyCode == forms::KeyCode::Escape) {
        // Zeroing the key code stops the key being processed any further.
        keyCode = 0;
        cmdOK_Click();
    }
}

void frmAbout::Form_KeyUp(int&, int shift)
{
    // Key releases also record the state they are given, so a later release can clear an armed
    // state.
    iShiftState = static_cast<std::int16_t>(shift);
}

// Whatever the scripted answer says, the box closes as if OK were clicked and the answer is
// reported as handled.
bool frmAbout::applyScriptedAnswer(const forms::ModalAnswer&)
{
    cmdOK_Click();
    return true;
}
