// The settings window's lifecycle, its refresh from the instrument state, what
// the instrument's records show in it, its function keys and the one door its
// commands go out through.
#include "frmSettings.h"

#include "DeviceModule.h"
#include "InstrumentDialogs.h"

#include "DialogRegistry.h"
#include "GeneralFunctions.h"
#include "MainModule.h"
#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "forms/Keys.h"
#include "frmTesmerMessage.h"

#include <algorithm>
#include <cmath>

namespace {

// A trim as the slider shows it (one more than the trim), held to the slider.
int TrimPosition(const QSlider& slider, double dblTrim)
{
    // A trim that is not a number puts the slider at its minimum; otherwise the position is the
    // trim plus one, held inside the slider's range. With the trim sliders' range of 1 to 256,
    // trim 0 gives 1, trim 255 gives 256 and trim 300 gives 301, which is held to 256.
    const double position = std::isnan(dblTrim) ? slider.minimum() : dblTrim + 1;
    return static_cast<int>(std::clamp(position, double(slider.minimum()), double(slider.maximum())));
}

}  // namespace

// Registering under the form's own name lets other code reach it by that name, as the main window
// does when it unloads "frmSettings" on a disconnect.
frmSettings::frmSettings() : forms::Form(QStringLiteral("frmSettings"))
{
    setBorderStyle(forms::BorderStyle::FixedSingle);
    setMinButton(false);
    setMaxButton(false);
    setDesignSize(7020, 5835);
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

DeviceLink& frmSettings::Device()
{
    // Dereferences the main window without a check, so callers test MainModule::gfrmMain first, as
    // SendDeviceCommand and Form_Unload do.
    return MainModule::gfrmMain->Device();
}

void frmSettings::SendDeviceCommand(const std::string& strCommand)
{
    // The one gate for every command. Nothing is written while bfDialogReady is false (before
    // Form_Load ends, during a refresh or a ProgramChange, after unload), without a main window or
    // with the link closed. A command dropped here is not queued or retried. The main window is
    // tested before Device() because Device() dereferences it.
    if (bfDialogReady && MainModule::gfrmMain && Device().IsOpen())
        Device().WriteString(strCommand);
}

// ---- lifecycle ----

void frmSettings::Form_Load()
{
    // The window becomes the settings view before the refresh, so records that arrive from then on
    // reach it. The refresh runs with bfDialogReady false, so no handler it triggers sends
    // anything; commands are only let through once it is done.
    DeviceModule::SetSettingsView(this);
    RefreshDialog();
    bfDialogReady = true;
    GeneralFunctions::RestoreFormPosition(*this);
}

void frmSettings::Form_Unload(bool&)
{
    // The typed range goes out only when both boxes hold 32-bit whole numbers and no document is
    // active. With "abc" in either box, neither command is sent.
    const std::optional<std::int32_t> a = WholeNumber(txtLowFreq->text());
    const std::optional<std::int32_t> b = WholeNumber(txtHighFreq->text());
    if (a && b && MainModule::gfrmMain && !MainModule::gfrmMain->ActiveDocument()) {
        SendDeviceCommand("startfreq " + r41::signedNumberText(*a) + "\r");
        SendDeviceCommand("endfreq " + r41::signedNumberText(*b) + "\r");
    }
    DeviceModule::SaveTestSettings(MonitorFrequencyEntries());
    // Turning the monitor off must come before bfDialogReady is cleared below, or
    // SendDeviceCommand would drop the "x" command.
    if (MainModule::gfrmMain && Device().IsOpen() && chkMonitor->isChecked()) {
        SendDeviceCommand("x\r");
        ClearMonitorDisplay();
    }
    if (isVisible())
        GeneralFunctions::SaveFormPosition(*this);
    // From here on no command is sent. The view is detached last, so records no longer reach a
    // window that is going away.
    bfDialogReady = false;
    DeviceModule::SetSettingsView(nullptr);
}

r41::SettingsStore::Entries frmSettings::MonitorFrequencyEntries()
{
    return {{"MonF1", txtSpotFrequency[0]->text().toStdString()},
            {"MonF2", txtSpotFrequency[1]->text().toStdString()},
            {"optMonitorF1", optMonFreq[0]->isChecked() ? "True" : "False"}};
}

// ---- refresh ----

void frmSettings::RefreshDialog()
{
    // Controls are created first if needed. bfDialogReady stays false for the whole refresh, so
    // each setValue and setChecked below sends nothing. It is set to true at the end whatever it
    // was before.
    ensureLoaded();
    bfDialogReady = false;
    const InstrumentState& s = DeviceModule::state();

    QSlider* points = slideTestPoints.get();
    // The points range is set here, not at creation. QSlider holds a value outside it to the
    // nearest end, so a count of 2000 shows as 1024.
    points->setRange(24, 1024);
    points->setSingleStep(1);
    points->setPageStep(100);
    points->setValue(s.iNumPoints);
    UpdatePointsLabel();

    QRadioButton* const sweeps[] = {optAB.get(), optBA.get(), optAlternate.get()};
    // A sweep mode outside 0 to 2 leaves the current choice as it is.
    if (s.iSweepMode >= 0 && s.iSweepMode <= 2)
        sweeps[s.iSweepMode]->setChecked(true);

    // Without a serial number, the range boxes keep the text they already hold.
    if (!s.strSerialNumber.isEmpty()) {
        txtLowFreq->setText(DeviceModule::NumberText(s.dblStartFrequency));
        txtHighFreq->setText(DeviceModule::NumberText(s.dblEndFrequency));
    }
    chkAxisExtents->setChecked(s.bfGraphExtents);

    // Positions are the attenuation code plus one. With 7 steps the range is 1 to 8 and code 0
    // sits at 1. Without a fitted attenuator, or with 0 steps, the frame is only disabled and its
    // slider keeps its last range and value.
    if (s.bfAttenuatorFitted && s.iAttenuationSteps != 0) {
        fraAttenuation->setEnabled(true);
        slideAttenuation->setRange(1, s.iAttenuationSteps + 1);
        slideAttenuation->setSingleStep(1);
        slideAttenuation->setPageStep(1);
        slideAttenuation->setValue(s.iAttenuationCode + 1);
        UpdateAttenuationLabel();
    } else {
        fraAttenuation->setEnabled(false);
    }

    slidePeriod->setValue(s.iTestPeriod);
    UpdatePeriodLabel();

    txtParkFrequency->setEnabled(false);
    // An idle frequency of 0 means Off and -1 means Test Start. Any other value is user defined,
    // and only then is the park box enabled and filled.
    if (s.dblIdleFrequency == 0) {
        optOff->setChecked(true);
    } else if (s.dblIdleFrequency == -1) {
        optTestStart->setChecked(true);
    } else {
        optUserDefined->setChecked(true);
        txtParkFrequency->setEnabled(true);
        txtParkFrequency->setText(DeviceModule::NumberText(s.dblIdleFrequency));
    }

    // The monitor is always shown off after a refresh, whatever the instrument is doing.
    chkMonitor->setChecked(false);

    lblCalSlope->setText(DeviceModule::PlainNumberText(s.dblCalibrationSlope));
    slideVREF->setValue(TrimPosition(*slideVREF, s.iVrefTrim));
    slideVDUT->setValue(TrimPosition(*slideVDUT, s.iVdutTrim));
    lblVREF->setText(DeviceModule::NumberText(s.iVrefTrim));
    lblVDUT->setText(DeviceModule::NumberText(s.iVdutTrim));
    txtSerialNumber->setText(s.strSerialNumber);
    // These two boxes are only ever ticked here, never cleared.
    if (s.bfCalibrationApplied)
        chkApplyCal->setChecked(true);
    lblCalibration->setText(s.bfCalibrated ? QStringLiteral("Calibrated") : QStringLiteral("Uncalibrated"));
    if (s.bfLoopBack)
        chkLoopBack->setChecked(true);

    tabSettings->setTabVisible(TabTestSchedule, InstrumentDialogs::TestScheduleSetting() != 0);

    const r41::SettingsStore settings = MainModule::AppSettings();
    // The monitor frequencies come from the settings section of this instrument's serial number.
    // They default to 400000 and 2000000, with F1 chosen, and the box of the choice not made is
    // disabled.
    const std::string section = DeviceModule::InstrumentSectionName(s.strSerialNumber).toStdString();
    txtSpotFrequency[0]->setText(QString::fromStdString(settings.get(section, "MonF1", "400000")));
    txtSpotFrequency[1]->setText(QString::fromStdString(settings.get(section, "MonF2", "2000000")));
    const int spot = InstrumentDialogs::SettingIsTrue(settings.get(section, "optMonitorF1", "True")) ? 0 : 1;
    optMonFreq[spot]->setChecked(true);
    txtSpotFrequency[1 - spot]->setEnabled(false);
    if (InstrumentDialogs::SettingIsTrue(settings.get(section, "optMonitorAmplitude", "True")))
        optMonitorAmplitude->setChecked(true);
    else
        optMonitorImpedance->setChecked(true);

    chkAcquirePhase->setChecked(s.bfPhaseOn);
    // The amplitude and impedance choice is shown only when the instrument offers both kinds of
    // test.
    const bool bfBothKinds = s.bfAmplitudeTestsAvailable && s.bfImpedanceTestsAvailable;
    optMonitorAmplitude->setVisible(bfBothKinds);
    optMonitorImpedance->setVisible(bfBothKinds);
    txtFreqComp->setText(DeviceModule::NumberText(s.dblFrequencyCompensation));
    bfDialogReady = true;
}

// ---- what the instrument's records show ----

void frmSettings::ShowCalibrationSlope(double dblSlope)
{
    lblCalSlope->setText(DeviceModule::NumberText(dblSlope));
}

void frmSettings::ShowVrefTrim(double dblTrim)
{
    // ProgramChange clears bfDialogReady and restores the saved value when it goes out of scope. A
    // slider change handler then still runs, but its command is dropped. Restoring the saved value
    // rather than true keeps a window that was not ready not ready.
    ProgramChange change(*this);
    lblVREF->setText(DeviceModule::NumberText(dblTrim));
    slideVREF->setValue(TrimPosition(*slideVREF, dblTrim));
}

void frmSettings::ShowVdutTrim(std::int32_t lTrim)
{
    ProgramChange change(*this);
    lblVDUT->setText(DeviceModule::NumberText(lTrim));
    slideVDUT->setValue(TrimPosition(*slideVDUT, lTrim));
}

void frmSettings::SetLoopBack(bool bfOn)
{
    // Whatever handling setChecked sets off, nothing goes to the instrument while the
    // ProgramChange lives.
    ProgramChange change(*this);
    chkLoopBack->setChecked(bfOn);
}

void frmSettings::SetApplyCalibration(bool bfOn)
{
    ProgramChange change(*this);
    chkApplyCal->setChecked(bfOn);
}

void frmSettings::ShowCalibrated(bool bfCalibrated)
{
    lblCalibration->setText(bfCalibrated ? QStringLiteral("Calibrated") : QStringLiteral("Uncalibrated"));
}

void frmSettings::ShowSerialNumber(const QString& strSerial)
{
    txtSerialNumber->setText(strSerial);
}

void frmSettings::ShowFrequencyCompensation(double dblValue)
{
    txtFreqComp->setText(DeviceModule::NumberText(dblValue));
}

bool frmSettings::AxisExtentsTicked()
{
    return chkAxisExtents->isChecked();
}

void frmSettings::ShowFrequencyRange(double dblLow, double dblHigh)
{
    txtLowFreq->setText(DeviceModule::NumberText(dblLow));
    txtHighFreq->setText(DeviceModule::NumberText(dblHigh));
}

QString frmSettings::LowFrequencyText()
{
    return txtLowFreq->text();
}

QString frmSettings::HighFrequencyText()
{
    return txtHighFreq->text();
}

bool frmSettings::MonitorOn()
{
    return chkMonitor->isChecked();
}

void frmSettings::SwitchMonitorOff()
{
    chkMonitor->setChecked(false);
}

// ---- keys ----

void frmSettings::Form_KeyDown(int& keyCode, int shift)
{
    // Dereferences the main window without a check.
    frmMain& main = *MainModule::gfrmMain;
    // Maps the key to its function-key number, so F1 gives 1 and F11 gives 11. Any other key falls
    // to the default branch. F5 with any shift state reruns the last test script; without one it
    // starts a test.
    switch (keyCode - forms::KeyCode::F1 + 1) {
    case 1: main.mnuManual_Click(); break;
    case 2: main.mnuPreferences_Click(); break;
    case 3: main.mnuViewOptions_Click(); break;
    case 4: main.mnuViewAddText_Click(); break;
    case 5:
        if (shift != 0)
            main.mnuReRunLastTestScript_Click();
        else
            main.mnuTestStart_Click();
        break;
    case 6: main.mnuTestStopTest_Click(); break;
    case 7:
        main.window()->activateWindow();
        main.window()->setFocus();
        break;
    case 8: main.mnuTestDevice_Click(); break;
    case 9: main.mnuWindowTileVertical_Click(); break;
    // F10 is swallowed and does nothing.
    case 10: break;
    case 11: main.mnuWindowCascade_Click(); break;
    default:
        // Keys not handled above return with keyCode unchanged, so they go on as typed. Escape
        // alone closes the window.
        if (keyCode != forms::KeyCode::Escape)
            return;
        unload();
    }
    // Clearing keyCode swallows every key handled above.
    keyCode = 0;
}

void frmSettings::FrequencyBoxKeyPress(QLineEdit* box, int& keyAscii)
{
    // Return in the park box sends the idle frequency. In a range box it applies the range and
    // moves focus to the other range box. In a monitor box it sends the spot frequency. Only in
    // the compensation box is the key left for the filter to judge.
    if (keyAscii == forms::KeyCode::Return) {
        if (box == txtParkFrequency.peek()) {
            keyAscii = 0;
            SendIdleFrequency();
        } else if (box == txtLowFreq.peek() || box == txtHighFreq.peek()) {
            keyAscii = 0;
            cmdSetFreq_Click();
            (box == txtLowFreq.peek() ? txtHighFreq : txtLowFreq)->setFocus();
        } else if (box != txtFreqComp.peek()) {
            keyAscii = 0;
            SendSpotFrequency();
        }
    }
    FilterFrequencyKey(keyAscii);
}

void frmSettings::FilterFrequencyKey(int& keyAscii)
{
    // A lowercase m is turned into M rather than taken as typed, so typing "5m" gives "5M".
    if (keyAscii == 'm') {
        keyAscii = 'M';
        return;
    }
    static const QString kTaken = QStringLiteral("\b.0123456789CGKMTcgkt");
    // A key already cleared to 0 stays 0. Any character outside the list, such as 'x' or '-', is
    // dropped.
    if (keyAscii != 0 && !kTaken.contains(QChar(keyAscii)))
        keyAscii = 0;
}
