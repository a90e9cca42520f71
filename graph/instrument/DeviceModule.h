#pragma once

#include <QString>

#include <cstdint>

// The instrument's reported state and the few DeviceModule operations the
// main window and the documents call. This holds only what those callers
// read; the instrument protocol itself lives beside it.
struct InstrumentState {
    double dblStartFrequency = 1000;
    double dblEndFrequency = 1000000;
    std::int16_t iSweepMode = 2;
    std::int16_t iDeviceSweepMode = 0;
    bool bfGraphExtents = false;
    std::int16_t iNumPoints = 100;
    bool bfRepeat = false;
    double dblMinFrequency = 10;
    double dblMaxFrequency = 50000000;
    double dblMinAmplitude = -90;
    double dblMaxAmplitude = 10;
    double dblMinImpedance = 0.01;
    double dblMaxImpedance = 999999;
    double dblDefaultMinReactance = -50000;
    double dblDefaultMaxReactance = 50000;
    double dblDefaultMinSusceptance = -500;
    double dblDefaultMaxSusceptance = 500;
    double dblDefaultMinResistance = 0;
    double dblDefaultMaxResistance = 500000;
    double dblDefaultMinConductance = 0;
    double dblDefaultMaxConductance = 100;
    bool bfAmplitudeTestsAvailable = false;
    bool bfImpedanceTestsAvailable = false;
    bool bfDebugFirmware = false;
    double dblFirmwareMajor = 0;
    double dblFirmwareMinor = 0;
    double dblFirmwareBuild = 0;
    double dblHardwareVersion = 0;
    double gdblFirmwareVersion = 0;
    QString strSerialNumber = QStringLiteral("Device");
    bool bfCalibrated = false;
    QString strUpdateProductCode;
    QString strTestDocumentKey;
};

namespace DeviceModule {

// The section of the instrument's test settings under MainModule::gsAppName.
inline const QString InstrumentSection = QStringLiteral("Instrument");

InstrumentState& state();

// Every field back to its reset value, then the stored test settings read and
// the repeat state shown on the main window.
void InitialiseDeviceGlobals();

// Writes the test settings to the instrument's settings section.
void SaveTestSettings();

}  // namespace DeviceModule
