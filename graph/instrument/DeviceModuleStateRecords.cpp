// The records in which the instrument reports what it is and how it is set,
// after "enquire" and whenever its state changes.
#include "DeviceModule.h"
#include "InstrumentDialogs.h"
#include "InstrumentSettingsView.h"
#include "UpgradeWizardView.h"

#include "MainModuleGlobals.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/MessageBox.h"

#include <algorithm>
#include <cmath>

namespace DeviceModule {

namespace {

// The settings dialog, once the instrument's settings are known.
InstrumentSettingsView* KnownSettingsView()
{
    // Null until an 'X' record has set bfDeviceSettingsKnown, and also while no dialog is
    // registered, so the handlers below fill the dialog only once it can show the settings.
    return state().bfDeviceSettingsKnown ? SettingsView() : nullptr;
}


// True only for firmware 1.10 with an application version from 1.11 to 1.13 and exactly this
// mismatch text; OnDeviceMessage then shows no box for it.
bool IsSuppressedVersionMessage(const QString& strText)
{
    const InstrumentState& s = state();
    return s.dblFirmwareMajor == 1 && s.dblFirmwareMinor == 10 &&
           strText == QLatin1String("Version number mismatch. The firmware may need upgrading.") &&
           MainModule::AppMajor == 1 && MainModule::AppMinor >= 11 && MainModule::AppMinor <= 13;
}

}  // namespace

double FirmwareVersionNumber(double dblMajor, double dblMinor)
{
    // Two decimal places by default: major 1, minor 5 gives 1.05 and minor 10 gives 1.10.
    double scale = 100;
    // For minor 123, floor(log10 123) + 1 = 3 digits, so the scale is 1000 and the version is
    // 1.123. The cap of 308 keeps pow within the range of a double.
    if (dblMinor >= scale)  // as many decimal places as the minor number has digits
        scale = std::pow(10.0, std::min(std::floor(std::log10(dblMinor)) + 1, 308.0));
    const double version = (dblMajor * scale + dblMinor) / scale;
    // If major times scale overflows to infinity, the minor part is added on its own scale
    // instead: for example, major + minor / 1000.
    return std::isfinite(version) ? version : dblMajor + dblMinor / scale;
}

// Every handler reads all the fields it converts before it changes anything: a
// field that fails to convert fails the record as a whole.

void OnAttenuator()
{
    // Fields are read by position: a width-1 integer at 3, numbers at 5, 19, 33 and 47, and a
    // width-5 integer at 61.
    const bool bfFitted = GetRecordInteger(3, 1) != 0;
    const double dblStep = GetRecordNumber(33);
    std::int16_t iCode = RecordInt16(GetRecordNumber(47));
    const std::int16_t iSteps = RecordInt16(GetRecordInteger(61, 5));
    InstrumentState& s = state();
    s.bfAttenuatorFitted = bfFitted;
    s.dblAttenuationStep = dblStep;
    // The step is stored before the panel is drawn, because ShowAttenuation multiplies the code by
    // state().dblAttenuationStep: code 3 with step 0.5 shows "-1.5 dB".
    s.iAttenuationCode = iCode;
    ShowAttenuation(s.iAttenuationCode);
    s.iAttenuationSteps = iSteps;
}

void OnSlopeCalibration()
{
    const bool bfLoopBack = GetRecordInteger(3, 1) != 0;
    const double dblSlope = GetRecordNumber(47);
    InstrumentState& s = state();
    s.bfLoopBack = bfLoopBack;
    s.dblCalibrationSlope = dblSlope;
    // The slope is stored even when the dialog is not shown, so a later refresh can use it.
    if (InstrumentSettingsView* view = KnownSettingsView())
        view->ShowCalibrationSlope(s.dblCalibrationSlope);
}

void OnPhaseTrim()
{
    // Only an exact 1 turns the phase panel on, where most handlers treat any non-zero flag as
    // true.
    const bool bfPhaseOn = GetRecordInteger(3, 1) == 1;
    const double dblVref = GetRecordNumber(47);
    const std::int16_t iVref = RecordInt16(dblVref);
    const std::int32_t lVdut = GetRecordInteger(61, 5);
    const std::int16_t iVdut = RecordInt16(lVdut);
    InstrumentState& s = state();
    SetPanel(6, bfPhaseOn ? QStringLiteral("On") : QStringLiteral("Off"));
    s.iVrefTrim = iVref;
    s.iVdutTrim = iVdut;
    if (InstrumentSettingsView* view = KnownSettingsView()) {
        // The view gets the unconverted values, while the state keeps their 16-bit conversions.
        view->ShowVrefTrim(dblVref);
        view->ShowVdutTrim(lVdut);
    }
}

void OnLoopBack()
{
    const bool bfLoopBack = GetRecordInteger(3, 1) != 0;
    // Read only so that a bad field fails the record; the value is not used.
    GetRecordInteger(61, 5);
    InstrumentState& s = state();
    s.bfLoopBack = bfLoopBack;
    // The loop-back box follows the record only when the test schedule setting is exactly 1. The
    // state is updated in every case.
    if (InstrumentDialogs::TestScheduleSetting() == 1)
        if (InstrumentSettingsView* view = KnownSettingsView())
            view->SetLoopBack(s.bfLoopBack);
}

void OnSweepSettings()
{
    const auto iMode = static_cast<std::int16_t>(GetRecordInteger(3, 1));
    const double dblIdle = GetRecordNumber(5);
    const double dblStart = GetRecordNumber(19);
    const double dblEnd = GetRecordNumber(33);
    InstrumentState& s = state();
    s.iDeviceSweepMode = iMode;
    // ShowSweepMode writes panel 9 only for modes 0 to 2; any other mode is stored but leaves the
    // panel as it was.
    ShowSweepMode(s.iDeviceSweepMode);
    s.dblIdleFrequency = dblIdle;
    ShowIdleFrequency(s.dblIdleFrequency);
    s.dblStartFrequency = dblStart;
    s.dblEndFrequency = dblEnd;
}

void OnAmplitudeLimits()
{
    const bool bfAvailable = GetRecordInteger(3, 1) != 0;
    GetRecordInteger(61, 5);
    const double dblMinFrequency = GetRecordNumber(5);
    const double dblMaxFrequency = GetRecordNumber(19);
    const double dblMinAmplitude = GetRecordNumber(33);
    const double dblMaxAmplitude = GetRecordNumber(47);
    InstrumentState& s = state();
    s.bfAmplitudeTestsAvailable = bfAvailable;
    s.dblMinFrequency = dblMinFrequency;
    s.dblMaxFrequency = dblMaxFrequency;
    s.dblMinAmplitude = dblMinAmplitude;
    s.dblMaxAmplitude = dblMaxAmplitude;
}

// Changes no state: both fields are read only for their conversion.
void OnReservedLimits()
{
    GetRecordInteger(3, 1);
    GetRecordInteger(61, 5);
}

void OnImpedanceLimits()
{
    const bool bfAvailable = GetRecordInteger(3, 1) != 0;
    const double dblMinImpedance = GetRecordNumber(33);
    // The reported maximum is lowered by one: 10001 is stored as 10000.
    const double dblMaxImpedance = GetRecordNumber(47) - 1;
    InstrumentState& s = state();
    s.bfImpedanceTestsAvailable = bfAvailable;
    s.dblMinImpedance = dblMinImpedance;
    s.dblMaxImpedance = dblMaxImpedance;
}

void OnFirmwareVersion()
{
    const bool bfDebug = GetRecordInteger(3, 1) != 0;
    const double dblMajor = GetRecordNumber(5);
    const double dblMinor = GetRecordNumber(19);
    const double dblBuild = GetRecordNumber(33);
    const double dblHardware = GetRecordNumber(47);
    InstrumentState& s = state();
    s.bfDebugFirmware = bfDebug;
    s.dblFirmwareMajor = dblMajor;
    s.dblFirmwareMinor = dblMinor;
    // The combined number is built from the stored major and minor, so both must be set first:
    // major 2 with minor 3 gives 2.03.
    s.gdblFirmwareVersion = FirmwareVersionNumber(s.dblFirmwareMajor, s.dblFirmwareMinor);
    s.dblFirmwareBuild = dblBuild;
    s.dblHardwareVersion = dblHardware;
    // The wizard label is shown only on page 2, as "V2.3 Build 7", or with "DEBUG " in front for
    // debug firmware.
    if (UpgradeWizardView* wizard = UpgradeWizard(); wizard && wizard->CurrentPage() == 2)
        wizard->ShowCurrentVersion((s.bfDebugFirmware ? QStringLiteral("DEBUG V") : QStringLiteral("V")) +
                                   PlainNumberText(s.dblFirmwareMajor) + QStringLiteral(".") +
                                   PlainNumberText(s.dblFirmwareMinor) + QStringLiteral(" Build ") +
                                   PlainNumberText(s.dblFirmwareBuild));
}

void OnTestTiming()
{
    // Only the number at 19 is read. It goes to panel 7 in milliseconds and is not stored.
    std::int16_t iPeriod = RecordInt16(GetRecordNumber(19));
    ShowTestPeriod(iPeriod);
}

void OnCalibrationState()
{
    const bool bfApplied = GetRecordInteger(3, 1) != 0;
    const bool bfCalibrated = GetRecordNumber(33) != 0;
    InstrumentState& s = state();
    s.bfCalibrationApplied = bfApplied;
    s.bfCalibrated = bfCalibrated;
    if (InstrumentSettingsView* view = KnownSettingsView()) {
        view->SetApplyCalibration(s.bfCalibrationApplied);
        view->ShowCalibrated(s.bfCalibrated);
    }
}

// The timing update record is handled exactly like the test timing record.
void OnTimingUpdate()
{
    OnTestTiming();
}

void OnDeviceMessage()
{
    const bool bfError = GetRecordInteger(3, 1) == 1;
    const QString strText = GetRecordText();
    // A suppressed message shows nothing, whatever its error flag.
    if (IsSuppressedVersionMessage(strText))
        return;
    if (bfError)
        forms::MsgBox(strText, 16, QStringLiteral("**Error"));
    else
        forms::MsgBox(strText, 64, QStringLiteral("**Information"));
}

void OnSerialNumber()
{
    InstrumentState& s = state();
    // Stored even before the settings are known; the box is filled only once they are.
    s.strSerialNumber = GetRecordText();
    if (InstrumentSettingsView* view = KnownSettingsView())
        view->ShowSerialNumber(s.strSerialNumber);
}

void OnDeviceSettings()
{
    std::int16_t iMode = static_cast<std::int16_t>(GetRecordInteger(3, 1));
    GetRecordInteger(61, 5);
    const double dblStart = GetRecordNumber(5);
    const double dblEnd = GetRecordNumber(19);
    const double dblPoints = GetRecordNumber(33);
    const std::int16_t iPoints = RecordInt16(dblPoints);
    const double dblIdle = GetRecordNumber(47);
    InstrumentState& s = state();
    // The mode goes only to panel 9 here. iDeviceSweepMode is set by the 'K' record, not by this
    // one.
    ShowSweepMode(iMode);
    s.dblStartFrequency = dblStart;
    SetPanel(3, NumberText(s.dblStartFrequency) + QStringLiteral(" Hz"));
    s.dblEndFrequency = dblEnd;
    SetPanel(4, NumberText(s.dblEndFrequency) + QStringLiteral(" Hz"));
    s.iTestPointTotal = iPoints;
    s.dblIdleFrequency = dblIdle;
    ShowIdleFrequency(s.dblIdleFrequency);

    // During a test, panel 5 shows progress from the current point index, so index 9 of 100 shows
    // "10/100 pts". Otherwise it shows the reported point count as received.
    if (MainModule::gbfTesting)
        SetPanel(5, NumberText(s.lTestPointIndex + 1) + QStringLiteral("/") + NumberText(s.iTestPointTotal) +
                        QStringLiteral(" pts"));
    else
        SetPanel(5, NumberText(dblPoints) + QStringLiteral(" pts"));
    // Set before LoadTestSettings and SendTestSettings run, so that they, and every later
    // KnownSettingsView caller, see the settings as known.
    s.bfDeviceSettingsKnown = true;
    LoadTestSettings();
    SendTestSettings();
    // SettingsView rather than KnownSettingsView, although after the flag is set the two give the
    // same view.
    if (InstrumentSettingsView* view = SettingsView())
        view->RefreshDialog();
}

void OnDeviceInformation()
{
    InstrumentState& s = state();
    QString* const texts[] = {&s.strModelNumber,    &s.strFrequencyRange, &s.strAmplitudeRange,
                              &s.strPhaseRange,     &s.strImpedanceRange, &s.strIOCapability,
                              &s.strUpdateProductCode};
    // Field 3 picks which text the record fills: 0 is the model number and 6 the update product
    // code. Any other value is ignored without the text being read.
    const std::int32_t slot = GetRecordInteger(3, 1);
    if (slot >= 0 && slot < static_cast<std::int32_t>(std::size(texts)))
        *texts[slot] = GetRecordText();
}

void OnScriptExportFormat()
{
    const auto iPen = static_cast<std::int16_t>(GetRecordInteger(3, 1));
    const bool bfPhase = GetRecordNumber(5) != 0;
    const bool bfSubset = GetRecordNumber(19) != 0;
    const std::int16_t iPrecision = RecordInt16(GetRecordNumber(33));
    const bool bfNoStamp = GetRecordNumber(47) != 0;
    const std::int32_t lFlags = GetRecordInteger(61, 5);
    InstrumentState& s = state();
    s.iExportPen = iPen;
    s.bfExportPhase = bfPhase;
    s.bfExportSubset = bfSubset;
    s.iExportPrecision = iPrecision;
    s.bfExportNoStamp = bfNoStamp;
    // Bit 1 sets the header, bit 2 the comma and bit 4 the Unix form: 5 gives header and Unix. A
    // value outside 0 to 7 leaves these three as they were, though the fields above are already
    // stored.
    if (lFlags < 0 || lFlags > 7)
        return;
    s.bfExportHeader = (lFlags & 1) != 0;
    s.bfExportComma = (lFlags & 2) != 0;
    s.bfExportUnix = (lFlags & 4) != 0;
}

void OnFrequencyRange()
{
    const double dblStart = GetRecordNumber(19);
    const double dblEnd = GetRecordNumber(33);
    InstrumentState& s = state();
    s.dblStartFrequency = dblStart;
    SetPanel(3, NumberText(s.dblStartFrequency) + QStringLiteral(" Hz"));
    s.dblEndFrequency = dblEnd;
    SetPanel(4, NumberText(s.dblEndFrequency) + QStringLiteral(" Hz"));
    // The range boxes follow the instrument only while the axis-extents box is unticked.
    if (InstrumentSettingsView* view = SettingsView(); view && !view->AxisExtentsTicked())
        view->ShowFrequencyRange(s.dblStartFrequency, s.dblEndFrequency);
}

void OnFrequencyCompensation()
{
    InstrumentState& s = state();
    // The compensation is read at position 5.
    s.dblFrequencyCompensation = GetRecordNumber(5);
    if (InstrumentSettingsView* view = KnownSettingsView())
        view->ShowFrequencyCompensation(s.dblFrequencyCompensation);
}

}  // namespace DeviceModule
