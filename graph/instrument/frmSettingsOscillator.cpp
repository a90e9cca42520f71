// The settings window's test settings (sweep range and direction, points,
// period, attenuation, idle output, phase, graph extents), Apply, and the
// monitor with its level and phase bars.
#include "frmSettings.h"

#include "DeviceModule.h"

#include "MainModule.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

std::string Number(double value)
{
    return r41::signedNumberText(value);
}

// A reading as a bar position: held to the bar's range before it is made a
// whole number (a reading that is no number at all leaves the bar at its foot).
int BarPosition(double value, int lowest, int highest)
{
    // A NaN reading fails both tests and lands at lowest. Example with 0 to 100: 150 gives 100,
    // and -5 gives 0; values in range are rounded by roundHalfEven.
    if (!(value >= lowest))
        return lowest;
    if (!(value <= highest))
        return highest;
    return static_cast<int>(r41::roundHalfEven(value));
}

// A reading as the monitor labels show it: two decimals, written the way the
// user's locale writes numbers (its decimal mark, digit grouping and sign).
QString ReadingText(double value)
{
    return QLocale().toString(value, 'f', 2);
}

// The frequency a monitor or idle box asks for, held to the instrument's range.
double WithinFrequencyLimits(double hz)
{
    // Example: with limits 10 to 100000, a typed 5 becomes 10 and 200000 becomes 100000.
    const InstrumentState& s = DeviceModule::state();
    if (hz < s.dblMinFrequency)
        return s.dblMinFrequency;
    if (hz > s.dblMaxFrequency)
        return s.dblMaxFrequency;
    return hz;
}

}  // namespace

std::optional<std::int32_t> frmSettings::WholeNumber(const QString& text)
{
    // Parsed from a copy, so whatever ParseEngineeringValue does to its argument stays off the
    // caller's text; the result is empty when toInt32 yields nothing.
    QString typed = text;
    return r41::toInt32(r41::val(MainModule::ParseEngineeringValue(typed).toStdString()));
}

std::optional<std::int32_t> frmSettings::WholeNumberOf(QLineEdit* box, const QString& caption)
{
    const std::optional<std::int32_t> value = WholeNumber(box->text());
    // On failure the user sees the caption and the box's text, and the same empty result goes
    // back, so each caller only has to stop.
    if (!value)
        forms::the<frmTesmerMessage>().message(
            this, QStringLiteral("\"") + caption + QStringLiteral("\" does not hold a frequency in Hz: ") + box->text(),
            48, QStringLiteral("Settings not sent"));
    return value;
}

// ---- sweep settings ----

void frmSettings::optSweep_Click(std::int16_t iMode)
{
    // A program move of the option sends nothing; a user's choice is sent first and then kept in
    // the state.
    if (!bfDialogReady)
        return;
    SendDeviceCommand("sweepmode " + std::to_string(iMode) + "\r");
    DeviceModule::state().iSweepMode = iMode;
}

void frmSettings::chkAcquirePhase_Click()
{
    if (!bfDialogReady)
        return;
    const bool bfOn = chkAcquirePhase->isChecked();
    SendDeviceCommand(bfOn ? "phase 1\r" : "phase 0\r");
    DeviceModule::state().bfPhaseOn = bfOn;
}

// Ticked, the sweep takes the graph's visible range; cleared, the range stored
// by Apply goes back to the instrument.
void frmSettings::chkAxisExtents_Click()
{
    InstrumentState& s = DeviceModule::state();
    const bool bfTicked = chkAxisExtents->isChecked();
    // The flag and the enabled state of the range controls follow the box even while the program
    // sets it; only the commands wait for bfDialogReady.
    s.bfGraphExtents = bfTicked;
    for (QWidget* control : {static_cast<QWidget*>(fraFrequencyRange.get()), static_cast<QWidget*>(lblLowFreq.get()),
                             static_cast<QWidget*>(lblHighFreq.get()), static_cast<QWidget*>(txtLowFreq.get()),
                             static_cast<QWidget*>(txtHighFreq.get())})
        control->setEnabled(!bfTicked);
    if (!bfDialogReady)
        return;
    if (bfTicked) {
        if (frmDocument* document = MainModule::gfrmMain->ActiveDocument())
            document->SendGraphExtents();
        return;
    }
    // The values Apply stored under this instrument's section are read back. A missing key falls
    // back to the state's current start or end frequency as text. Both must parse, or neither is
    // sent.
    const r41::SettingsStore settings = MainModule::AppSettings();
    const std::string section = DeviceModule::InstrumentSectionName(s.strSerialNumber).toStdString();
    const auto stored = [&](const char* key, double fallback) {
        return WholeNumber(QString::fromStdString(settings.get(section, key, r41::doubleToText(fallback))));
    };
    const std::optional<std::int32_t> a = stored("txtStartFrequency", s.dblStartFrequency);
    const std::optional<std::int32_t> b = stored("txtEndFrequency", s.dblEndFrequency);
    if (a && b) {
        Device().WriteString("startfreq " + Number(*a) + "\r");
        Device().WriteString("endfreq " + Number(*b) + "\r");
    }
}

// A slider the program moves shows the state; only the user's move changes it
// (a stored value outside the slider's range stays as it is).
void frmSettings::slideTestPoints_Scroll()
{
    // The label follows every move, the program's included.
    UpdatePointsLabel();
    if (!bfDialogReady)
        return;
    const int value = slideTestPoints->value();
    DeviceModule::state().iNumPoints = static_cast<std::int16_t>(value);
    SendDeviceCommand("points " + Number(value) + "\r");
}

void frmSettings::slidePeriod_Scroll()
{
    UpdatePeriodLabel();
    if (!bfDialogReady)
        return;
    const int value = slidePeriod->value();
    DeviceModule::state().iTestPeriod = static_cast<std::int16_t>(value);
    SendDeviceCommand("period " + Number(value) + "\r");
}

void frmSettings::slideAttenuation_Scroll()
{
    UpdateAttenuationLabel();
    // The instrument gets the slider value less 1, the same step count the label multiplies.
    SendDeviceCommand("atten " + Number(slideAttenuation->value() - 1) + "\r");
}

void frmSettings::UpdatePointsLabel()
{
    lblNumPoints->setText(DeviceModule::NumberText(slideTestPoints->value()));
}

void frmSettings::UpdatePeriodLabel()
{
    lblPeriod->setText(DeviceModule::NumberText(slidePeriod->value()) + QStringLiteral(" mS"));
}

void frmSettings::UpdateAttenuationLabel()
{
    // Example: slider 4 with a step of 1.5 gives -(3 × 1.5) = -4.5 dB; slider 1 gives 0 dB.
    const double dB = -(slideAttenuation->value() - 1) * DeviceModule::state().dblAttenuationStep;
    lblAttenuation->setText(DeviceModule::NumberText(dB) + QStringLiteral(" dB"));
}

// ---- idle output ----

void frmSettings::optOff_Click()
{
    txtParkFrequency->setEnabled(false);
    // Off is kept and sent as idle frequency 0; the start-of-test option below uses -1.
    DeviceModule::state().dblIdleFrequency = 0;
    SendDeviceCommand("idlefreq 0\r");
}

void frmSettings::optTestStart_Click()
{
    txtParkFrequency->setEnabled(false);
    DeviceModule::state().dblIdleFrequency = -1;
    SendDeviceCommand("idlefreq -1\r");
}

void frmSettings::optUserDefined_Click()
{
    txtParkFrequency->setEnabled(true);
    // The box is reset to 1000 and 1000 is sent; the state's idle frequency changes only when
    // SendIdleFrequency runs.
    txtParkFrequency->setText(QStringLiteral("1000"));
    SendDeviceCommand("idlefreq 1000\r");
}

void frmSettings::SendIdleFrequency()
{
    const std::optional<std::int32_t> typed = WholeNumberOf(txtParkFrequency.get(), QStringLiteral("User Defined in Hz"));
    if (!typed)
        return;
    InstrumentState& s = DeviceModule::state();
    // Clamped to the instrument's range and written back, so the box shows what was sent.
    s.dblIdleFrequency = WithinFrequencyLimits(*typed);
    txtParkFrequency->setText(DeviceModule::NumberText(s.dblIdleFrequency));
    SendDeviceCommand("idlefreq " + Number(s.dblIdleFrequency) + "\r");
}

// ---- Apply ----

void frmSettings::cmdSetFreq_Click()
{
    ApplySettings();
}

// Every box is read before anything is sent: a box that holds no frequency
// is named and nothing goes out.
bool frmSettings::ApplySettings()
{
    // Checked in order: A, B, the idle box only when User Defined is chosen, then the chosen spot
    // box. The first failure is the only message shown.
    const std::optional<std::int32_t> a = WholeNumberOf(txtLowFreq.get(), QStringLiteral("Frequency A (Hz)"));
    if (!a)
        return false;
    const std::optional<std::int32_t> b = WholeNumberOf(txtHighFreq.get(), QStringLiteral("Frequency B (Hz)"));
    if (!b)
        return false;
    if (optUserDefined->isChecked() && !WholeNumberOf(txtParkFrequency.get(), QStringLiteral("User Defined in Hz")))
        return false;
    if (!WholeNumberOf(SpotFrequencyBox(), QStringLiteral("Frequency (Hz)")))
        return false;

    // Start goes out first and end after the typed list is built. The list holds the integers as
    // typed, not clamped, plus the monitor boxes' entries.
    SendDeviceCommand("startfreq " + Number(*a) + "\r");
    // The boxes as typed, stored with the test settings in one write.
    r41::SettingsStore::Entries typed = {{"txtStartFrequency", std::to_string(*a)},
                                         {"txtEndFrequency", std::to_string(*b)}};
    for (auto& entry : MonitorFrequencyEntries())
        typed.push_back(std::move(entry));
    SendDeviceCommand("endfreq " + Number(*b) + "\r");
    if (optUserDefined->isChecked())
        SendIdleFrequency();
    SendSpotFrequency();
    // Saved only after every command is out, all in one write.
    DeviceModule::SaveTestSettings(typed);
    return true;
}

// ---- the monitor ----

QLineEdit* frmSettings::SpotFrequencyBox()
{
    // Box 0 when the first option is ticked, otherwise box 1.
    return txtSpotFrequency[optMonFreq[0]->isChecked() ? 0 : 1];
}

void frmSettings::SendSpotFrequency()
{
    QLineEdit* box = SpotFrequencyBox();
    const std::optional<std::int32_t> typed = WholeNumberOf(box, QStringLiteral("Frequency (Hz)"));
    if (!typed)
        return;
    InstrumentState& s = DeviceModule::state();
    s.dblSpotFrequency = WithinFrequencyLimits(*typed);
    box->setText(DeviceModule::NumberText(s.dblSpotFrequency));
    SendDeviceCommand("spotfreq " + Number(s.dblSpotFrequency) + "\r");
}

void frmSettings::optMonFreq_Click(int Index)
{
    // Index must be 0 or 1, since the other box is 1 - Index.
    txtSpotFrequency[Index]->setEnabled(true);
    txtSpotFrequency[1 - Index]->setEnabled(false);
    // A running monitor moves to the newly chosen box at once.
    if (chkMonitor->isChecked())
        SendSpotFrequency();
}

void frmSettings::optMonitorMode_Click()
{
    // Kept as "True" or "False" under this instrument's section; program changes are not written.
    if (!bfDialogReady)
        return;
    r41::SettingsStore settings = MainModule::AppSettings();
    settings.set(DeviceModule::InstrumentSectionName(DeviceModule::state().strSerialNumber).toStdString(),
                 "optMonitorAmplitude", optMonitorAmplitude->isChecked() ? "True" : "False");
}

void frmSettings::UntickMonitorQuietly()
{
    ProgramChange change(*this);
    chkMonitor->setChecked(false);
}

void frmSettings::chkMonitor_Click()
{
    const InstrumentState& s = DeviceModule::state();
    if (MainModule::gbfTesting) {
        // While a test runs, any tick is taken back.
        UntickMonitorQuietly();
        return;
    }
    if (!chkMonitor->isChecked()) {
        // Both modes are offered again only when the instrument has both kinds of test; with one,
        // the choice stays locked.
        if (s.bfAmplitudeTestsAvailable && s.bfImpedanceTestsAvailable) {
            optMonitorAmplitude->setEnabled(true);
            optMonitorImpedance->setEnabled(true);
        }
        SendDeviceCommand("y\r");
        ClearMonitorDisplay();
        return;
    }
    // Both modes are locked while the monitor runs.
    optMonitorAmplitude->setEnabled(false);
    optMonitorImpedance->setEnabled(false);
    if (!ApplySettings()) {
        UntickMonitorQuietly();
        return;
    }
    // An instrument with one kind of test forces that mode; with both, the user's choice stands.
    if (s.bfAmplitudeTestsAvailable && !s.bfImpedanceTestsAvailable)
        optMonitorAmplitude->setChecked(true);
    else if (s.bfImpedanceTestsAvailable && !s.bfAmplitudeTestsAvailable)
        optMonitorImpedance->setChecked(true);
    // With neither mode ticked, nothing starts after Apply.
    if (optMonitorAmplitude->isChecked())
        SendDeviceCommand("y\rampspot " + Number(s.dblSpotFrequency) + "\r");
    else if (optMonitorImpedance->isChecked())
        SendDeviceCommand("y\rimpspot " + Number(s.dblSpotFrequency) + "\r");
}

void frmSettings::ClearMonitorDisplay()
{
    pbTestLevel->setValue(0);
    pbTestPhase->setValue(0);
    lblRxLevel->clear();
    lblRxPhase->clear();
}

void frmSettings::SetInputLevel(double dblAmpIndB, double dblPhase, bool bfShowPhase)
{
    // A reading that arrives after the monitor is off only clears the display.
    if (!chkMonitor->isChecked()) {
        ClearMonitorDisplay();
        return;
    }
    int phase = 0;
    if (optMonitorAmplitude->isChecked()) {
        // The level bar spans -90 to +10 dB (-90 gives 0, 0 dB gives 90), and the phase bar spans
        // -180 to +180 degrees.
        pbTestLevel->setValue(BarPosition(dblAmpIndB + 90, 0, 100));
        lblRxLevel->setText(ReadingText(dblAmpIndB) + QStringLiteral(" dB"));
        phase = BarPosition(dblPhase + 180, 0, 360);
    } else {
        // Ohms on a log scale: 1 Ω gives (0 + 3) × 6.25 = 18.75, shown as 19; about 442 kΩ reaches
        // 100; zero or below gives 0.
        const double level = dblAmpIndB > 0 ? (std::log(dblAmpIndB) + 3) * 6.25 : 0;
        pbTestLevel->setValue(BarPosition(level, 0, 100));
        lblRxLevel->setText(ReadingText(dblAmpIndB) + QStringLiteral(" Ohms"));
        // Without a phase, the phase bar and label keep what they showed last.
        if (!bfShowPhase)
            return;
        // The phase is doubled, so -90 to +90 degrees fills the bar.
        phase = BarPosition(2 * dblPhase + 180, 0, 360);
    }
    pbTestPhase->setValue(phase);
    lblRxPhase->setText(ReadingText(dblPhase) + QStringLiteral(" Deg"));
}

void frmSettings::tabSettings_Click(int PreviousTab)
{
    // Only leaving the Engineering tab with the monitor on stops it and offers both modes again.
    if (PreviousTab != TabEngineering || !chkMonitor->isChecked())
        return;
    chkMonitor->setChecked(false);
    optMonitorAmplitude->setEnabled(true);
    optMonitorImpedance->setEnabled(true);
}
