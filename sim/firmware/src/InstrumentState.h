#pragma once

#include <string>

#include "sim/Instrument.h"

namespace sim {

// The instrument's limits: what it can generate and measure.
namespace Limits {
constexpr double kMinFrequency = 10;
constexpr double kMaxFrequency = 50e6;
constexpr double kMinAmplitude = -90;
constexpr double kMaxAmplitude = 10;
constexpr double kMinImpedance = 0.01;
constexpr double kMaxImpedance = 1e6;
constexpr int kMinPoints = 2;
constexpr int kMaxPoints = 1024;
constexpr double kAttenuationStepDb = 2.5;
constexpr int kAttenuationSteps = 28;
constexpr int kMaxPeriodMs = 10000;
}  // namespace Limits

// The test settings the PC sets with one command each.
struct TestSettings {
    double startHz = 1000;
    double endHz = 1000000;
    double idleHz = -1;  // 0 off, -1 the start frequency
    double spotHz = 1000;
    int points = 100;
    int attenuationCode = 0;
    bool repeat = false;
    int sweepMode = 2;  // 0 A to B, 1 B to A, 2 alternate
    int periodMs = 0;
    bool phase = true;
    bool linear = false;
    int pin = 0;  // value of the digital outputs
};

// Calibration and trims, kept as if in the instrument's parameter memory.
struct Parameters {
    bool calibrationApplied = true;
    bool calibrated = true;
    double calibrationSlope = 1.0;
    int vrefTrim = 128;
    int vdutTrim = 128;
    bool loopBack = false;
    double frequencyCompensation = 1000000;
    int calDut = 0;
};

// Options of the script's text exports, reported with the export-format record.
struct ExportFormat {
    int pen = 0;
    bool phase = false;
    bool subset = false;
    int precision = 3;
    bool noStamp = false;
    int flags = 1;  // bit 0 header, bit 1 comma, bit 2 LF line ends
};

struct InstrumentState {
    InstrumentOptions options;
    TestSettings settings;
    Parameters parameters;
    ExportFormat exportFormat;

    // The device on the output terminal for the current digital output value.
    const DeviceUnderTest& deviceUnderTest() const
    {
        auto it = options.pinDuts.find(settings.pin);
        return it == options.pinDuts.end() ? options.dut : it->second;
    }
    // The firmware version as one number: minor 16 gives 1.16, minor 5 gives 1.5.
    double firmwareVersion() const;
};

}  // namespace sim
