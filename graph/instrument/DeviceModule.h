#pragma once

#include "DeviceRecordReader.h"
#include "common/SettingsStore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// The main program's picture of the connected instrument and of the test it is
// set up to run. One instance for the program, kept by DeviceModule.
struct InstrumentState {
    // ---- the eleven test settings, stored per instrument ----
    double dblStartFrequency = 1000;
    double dblEndFrequency = 1000000;
    double dblSpotFrequency = 1000;
    double dblIdleFrequency = -1;  // 0 off, -1 the start frequency, else Hz
    std::int16_t iNumPoints = 100;
    std::int16_t iTestPeriod = 0;
    std::int16_t iAttenuationCode = 0;
    bool bfRepeat = false;
    std::int16_t iSweepMode = 2;  // 0 A to B, 1 B to A, 2 alternate
    bool bfGraphExtents = false;
    bool bfPhaseOn = true;

    // ---- limits and capabilities ----
    bool bfLoopBack = false;
    double dblMinFrequency = 10;
    double dblMaxFrequency = 50000000;
    double dblMinAmplitude = -90;
    double dblMaxAmplitude = 10;
    double dblMinImpedance = 0.01;
    double dblMaxImpedance = 999999;
    double dblDefaultMinReactance = -50000;
    double dblDefaultMaxReactance = 50000;
    double dblDefaultMinResistance = 0;
    double dblDefaultMaxResistance = 500000;
    double dblDefaultMinSusceptance = -500;
    double dblDefaultMaxSusceptance = 500;
    double dblDefaultMinConductance = 0;
    double dblDefaultMaxConductance = 100;
    double dblAttenuationStep = 0;
    std::int16_t iAttenuationSteps = 0;
    bool bfAttenuatorFitted = false;
    bool bfAmplitudeTestsAvailable = false;
    bool bfImpedanceTestsAvailable = false;

    // ---- versions and identity ----
    bool bfDebugFirmware = false;
    double dblFirmwareMajor = 0;
    double dblFirmwareMinor = 0;
    double dblFirmwareBuild = 0;
    QString strUpdateProductCode;
    QString strSerialNumber = QStringLiteral("Device");

    // ---- script text export options ----
    std::int16_t iExportPen = 0;
    bool bfExportPhase = false;
    bool bfExportSubset = false;
    std::int16_t iExportPrecision = 3;
    bool bfExportNoStamp = false;
    bool bfExportHeader = true;
    bool bfExportComma = false;
    bool bfExportUnix = false;

    bool bfDeviceSettingsKnown = false;

    // ---- kept across a reset: they hold the last reported values ----
    double dblCalibrationSlope = 0;
    std::int16_t iVrefTrim = 0;
    std::int16_t iVdutTrim = 0;
    bool bfCalibrationApplied = false;
    bool bfCalibrated = false;
    double dblFrequencyCompensation = 0;
    double dblHardwareVersion = 0;  // the instrument's own version number
    double gdblFirmwareVersion = 0;
    QString strModelNumber, strFrequencyRange, strAmplitudeRange, strPhaseRange, strImpedanceRange,
        strIOCapability;
    QString strTestDocumentKey;
    std::int16_t iDeviceSweepMode = 0;
    std::int16_t iTestPointTotal = 0;
    std::int32_t lTestPointIndex = 0;

    // A fresh state that keeps this one's kept fields.
    InstrumentState ResetKeepingReports() const;

    bool operator==(const InstrumentState&) const = default;
};

class InstrumentSettingsView;

namespace DeviceModule {

InstrumentState& state();

// ---- state, connection and the test-settings store (DeviceModule.cpp) ----

// Every field back to its reset value (the kept ones stay), then the stored
// test settings of the section "Device".
void InitialiseDeviceGlobals();
// The link has opened: the test settings go out, then "enquire" with the
// program's version.
void DeviceConnected();
// The link has gone: it is closed and the state reset.
void DeviceDisconnected();
// Stores the eleven test settings in the instrument's section, in one write
// together with `alongside` (further keys of that section, as the settings
// dialog keeps); nothing while the section's name is empty.
void SaveTestSettings(const r41::SettingsStore::Entries& alongside = {});
void LoadTestSettings();
void SendTestSettings();
// Waits for the instrument: count pairs of a link Wait of the given
// milliseconds and the window events that came meanwhile.
void WaitForInstrument(int count, std::int32_t milliseconds);
// The settings section an instrument's serial number names: characters that
// cannot stand in a section name ("[", "]", "=", ";", "\" and control
// characters) become "_".
QString InstrumentSectionName(const QString& strSerial);

// The settings dialog, when one is loaded; record handlers update it through
// this view (null: nothing to update).
void SetSettingsView(InstrumentSettingsView* view);
InstrumentSettingsView* SettingsView();

// ---- the link protocol (DeviceModuleProtocol.cpp) ----

// A record whose whole-number field is not a number: the record is dropped.
using ::RecordFailure;

constexpr int RecordLength = DeviceRecordReader::RecordLength;
constexpr int ReadChunk = DeviceRecordReader::ReadChunk;
constexpr int ReceiveBufferLength = DeviceRecordReader::ReceiveBufferLength;

// Drains the link's receive queue: every whole line is handled in order, the
// text after the last CR waits for the next read.
void ReadDeviceStream();
// Accepts the line at the start of the buffer (length = CR position + 1) when
// it is a record, and routes it by its letter.
void ProcessRecord(std::int32_t length);
void DispatchRecord(char letter);
void DispatchUpgradeRecord(char letter);
// Handles one whole record text as if it had arrived (the field readers read
// it while its handler runs). Throws RecordFailure for a bad whole-number field.
void HandleRecord(std::string_view record);
// The received text not yet handled (a part of a line).
const std::string& PendingText();
// Forgets a part of a line left from an earlier link.
void ClearReceiveBuffer();

std::int32_t GetRecordInteger(int position, int width);
// The 13-character decimal number at the position (blanks ignored, text that
// is not a number reads 0). A number beyond the range of a double ("1E309")
// fails the record. Handlers read every field before they change anything, so
// a failing record changes nothing.
double GetRecordNumber(int position);
QString GetRecordText();
// The character at a position of the record (from 1).
char GetRecordCharacter(int position);
int BoolToBit(bool flag);
// A Double field as a 16-bit whole number (nearest, ties to even); a value out
// of range fails the record.
std::int16_t RecordInt16(double value);

// ---- test data records and status panels (DeviceModuleTestRecords.cpp) ----
void ReadTestHeader();
void OnTestStarted();
void OnTestEnded();
void OnImpedancePoint();
void OnAmplitudeReading();
void OnAmplitudePoint();
void OnImpedanceReading();
void OnPointCount();
void OnTestStopped();
void ShowTestPeriod(std::int16_t& iPeriod);
void ShowIdleFrequency(double& dblFrequency);
void ShowSweepMode(std::int16_t& iMode);
void ShowAttenuation(std::int16_t& iCode);
// Writes a status panel of the main window (nothing without one).
void SetPanel(int panel, const QString& text);
// A number in the sign-keeping form.
QString NumberText(double value);
// A number in its plain form (no blank before it).
QString PlainNumberText(double value);

// ---- instrument state records (DeviceModuleStateRecords.cpp) ----
void OnAttenuator();
void OnSlopeCalibration();
void OnPhaseTrim();
void OnLoopBack();
void OnSweepSettings();
void OnAmplitudeLimits();
void OnReservedLimits();
void OnImpedanceLimits();
void OnFirmwareVersion();
void OnTestTiming();
void OnCalibrationState();
void OnTimingUpdate();
void OnDeviceMessage();
void OnSerialNumber();
void OnDeviceSettings();
void OnDeviceInformation();
void OnScriptExportFormat();
void OnFrequencyRange();
void OnFrequencyCompensation();
// The firmware version as one number; the minor number keeps its order
// (1.9 < 1.10 < 1.16): major + minor / 100 for minors below 100, else divided by
// the power of ten above it. Finite for any finite major and minor number.
double FirmwareVersionNumber(double dblMajor, double dblMinor);

}  // namespace DeviceModule
