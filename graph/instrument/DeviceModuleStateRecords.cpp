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

#include <cmath>

namespace DeviceModule {

namespace {

// The settings dialog, once the instrument's settings are known.
InstrumentSettingsView* KnownSettingsView()
{
    return state().bfDeviceSettingsKnown ? SettingsView() : nullptr;
}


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
    double scale = 100;
    while (dblMinor >= scale)
        scale *= 10;
    return (dblMajor * scale + dblMinor) / scale;
}

void OnAttenuator()
{
    InstrumentState& s = state();
    s.bfAttenuatorFitted = GetRecordInteger(3, 1) != 0;
    s.dblAttenuationStep = GetRecordNumber(33);
    s.iAttenuationCode = RecordInt16(GetRecordNumber(47));
    ShowAttenuation(s.iAttenuationCode);
    s.iAttenuationSteps = RecordInt16(GetRecordInteger(61, 5));
}

void OnSlopeCalibration()
{
    InstrumentState& s = state();
    s.bfLoopBack = GetRecordInteger(3, 1) != 0;
    s.dblCalibrationSlope = GetRecordNumber(47);
    if (InstrumentSettingsView* view = KnownSettingsView())
        view->ShowCalibrationSlope(s.dblCalibrationSlope);
}

void OnPhaseTrim()
{
    InstrumentState& s = state();
    SetPanel(6, GetRecordInteger(3, 1) == 1 ? QStringLiteral("On") : QStringLiteral("Off"));
    const double dblVref = GetRecordNumber(47);
    s.iVrefTrim = RecordInt16(dblVref);
    const std::int32_t lVdut = GetRecordInteger(61, 5);
    s.iVdutTrim = RecordInt16(lVdut);
    if (InstrumentSettingsView* view = KnownSettingsView()) {
        view->ShowVrefTrim(dblVref);
        view->ShowVdutTrim(lVdut);
    }
}

void OnLoopBack()
{
    InstrumentState& s = state();
    s.bfLoopBack = GetRecordInteger(3, 1) != 0;
    GetRecordInteger(61, 5);
    if (InstrumentDialogs::TestScheduleSetting() == 1)
        if (InstrumentSettingsView* view = KnownSettingsView())
            view->SetLoopBack(s.bfLoopBack);
}

void OnSweepSettings()
{
    InstrumentState& s = state();
    s.iDeviceSweepMode = static_cast<std::int16_t>(GetRecordInteger(3, 1));
    ShowSweepMode(s.iDeviceSweepMode);
    s.dblIdleFrequency = GetRecordNumber(5);
    ShowIdleFrequency(s.dblIdleFrequency);
    s.dblStartFrequency = GetRecordNumber(19);
    s.dblEndFrequency = GetRecordNumber(33);
}

void OnAmplitudeLimits()
{
    InstrumentState& s = state();
    s.bfAmplitudeTestsAvailable = GetRecordInteger(3, 1) != 0;
    GetRecordInteger(61, 5);
    s.dblMinFrequency = GetRecordNumber(5);
    s.dblMaxFrequency = GetRecordNumber(19);
    s.dblMinAmplitude = GetRecordNumber(33);
    s.dblMaxAmplitude = GetRecordNumber(47);
}

void OnReservedLimits()
{
    GetRecordInteger(3, 1);
    GetRecordInteger(61, 5);
}

void OnImpedanceLimits()
{
    InstrumentState& s = state();
    s.bfImpedanceTestsAvailable = GetRecordInteger(3, 1) != 0;
    s.dblMinImpedance = GetRecordNumber(33);
    s.dblMaxImpedance = GetRecordNumber(47) - 1;
}

void OnFirmwareVersion()
{
    InstrumentState& s = state();
    s.bfDebugFirmware = GetRecordInteger(3, 1) != 0;
    s.dblFirmwareMajor = GetRecordNumber(5);
    s.dblFirmwareMinor = GetRecordNumber(19);
    s.gdblFirmwareVersion = FirmwareVersionNumber(s.dblFirmwareMajor, s.dblFirmwareMinor);
    s.dblFirmwareBuild = GetRecordNumber(33);
    s.dblHardwareVersion = GetRecordNumber(47);
    if (UpgradeWizardView* wizard = UpgradeWizard(); wizard && wizard->CurrentPage() == 2)
        wizard->ShowCurrentVersion((s.bfDebugFirmware ? QStringLiteral("DEBUG V") : QStringLiteral("V")) +
                                   PlainNumberText(s.dblFirmwareMajor) + QStringLiteral(".") +
                                   PlainNumberText(s.dblFirmwareMinor) + QStringLiteral(" Build ") +
                                   PlainNumberText(s.dblFirmwareBuild));
}

void OnTestTiming()
{
    std::int16_t iPeriod = RecordInt16(GetRecordNumber(19));
    ShowTestPeriod(iPeriod);
}

void OnCalibrationState()
{
    InstrumentState& s = state();
    s.bfCalibrationApplied = GetRecordInteger(3, 1) != 0;
    s.bfCalibrated = GetRecordNumber(33) != 0;
    if (InstrumentSettingsView* view = KnownSettingsView()) {
        view->SetApplyCalibration(s.bfCalibrationApplied);
        view->ShowCalibrated(s.bfCalibrated);
    }
}

void OnTimingUpdate()
{
    OnTestTiming();
}

void OnDeviceMessage()
{
    const bool bfError = GetRecordInteger(3, 1) == 1;
    const QString strText = GetRecordText();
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
    s.strSerialNumber = GetRecordText();
    if (InstrumentSettingsView* view = KnownSettingsView())
        view->ShowSerialNumber(s.strSerialNumber);
}

void OnDeviceSettings()
{
    InstrumentState& s = state();
    std::int16_t iMode = static_cast<std::int16_t>(GetRecordInteger(3, 1));
    GetRecordInteger(61, 5);
    ShowSweepMode(iMode);
    s.dblStartFrequency = GetRecordNumber(5);
    SetPanel(3, NumberText(s.dblStartFrequency) + QStringLiteral(" Hz"));
    s.dblEndFrequency = GetRecordNumber(19);
    SetPanel(4, NumberText(s.dblEndFrequency) + QStringLiteral(" Hz"));
    const double dblPoints = GetRecordNumber(33);
    s.iTestPointTotal = RecordInt16(dblPoints);
    s.dblIdleFrequency = GetRecordNumber(47);
    ShowIdleFrequency(s.dblIdleFrequency);

    if (MainModule::gbfTesting)
        SetPanel(5, NumberText(s.lTestPointIndex + 1) + QStringLiteral("/") + NumberText(s.iTestPointTotal) +
                        QStringLiteral(" pts"));
    else
        SetPanel(5, NumberText(dblPoints) + QStringLiteral(" pts"));
    s.bfDeviceSettingsKnown = true;
    LoadTestSettings();
    SendTestSettings();
    if (InstrumentSettingsView* view = SettingsView())
        view->RefreshDialog();
}

void OnDeviceInformation()
{
    InstrumentState& s = state();
    QString* const texts[] = {&s.strModelNumber,    &s.strFrequencyRange, &s.strAmplitudeRange,
                              &s.strPhaseRange,     &s.strImpedanceRange, &s.strIOCapability,
                              &s.strUpdateProductCode};
    const std::int32_t slot = GetRecordInteger(3, 1);
    if (slot >= 0 && slot < static_cast<std::int32_t>(std::size(texts)))
        *texts[slot] = GetRecordText();
}

void OnScriptExportFormat()
{
    InstrumentState& s = state();
    s.iExportPen = static_cast<std::int16_t>(GetRecordInteger(3, 1));
    s.bfExportPhase = GetRecordNumber(5) != 0;
    s.bfExportSubset = GetRecordNumber(19) != 0;
    s.iExportPrecision = RecordInt16(GetRecordNumber(33));
    s.bfExportNoStamp = GetRecordNumber(47) != 0;
    const std::int32_t lFlags = GetRecordInteger(61, 5);
    if (lFlags < 0 || lFlags > 7)
        return;
    s.bfExportHeader = (lFlags & 1) != 0;
    s.bfExportComma = (lFlags & 2) != 0;
    s.bfExportUnix = (lFlags & 4) != 0;
}

void OnFrequencyRange()
{
    InstrumentState& s = state();
    s.dblStartFrequency = GetRecordNumber(19);
    SetPanel(3, NumberText(s.dblStartFrequency) + QStringLiteral(" Hz"));
    s.dblEndFrequency = GetRecordNumber(33);
    SetPanel(4, NumberText(s.dblEndFrequency) + QStringLiteral(" Hz"));
    if (InstrumentSettingsView* view = SettingsView(); view && !view->AxisExtentsTicked())
        view->ShowFrequencyRange(s.dblStartFrequency, s.dblEndFrequency);
}

void OnFrequencyCompensation()
{
    InstrumentState& s = state();
    s.dblFrequencyCompensation = GetRecordNumber(5);
    if (InstrumentSettingsView* view = KnownSettingsView())
        view->ShowFrequencyCompensation(s.dblFrequencyCompensation);
}

}  // namespace DeviceModule
