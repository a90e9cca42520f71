/*
 * Builds each state record by passing fields from InstrumentState, or fixed Limits constants, to
 * DeviceRecord::numbers or text under a letter tag. Booleans are sent as 1 or 0. enquireAnswer
 * builds its reply in a fixed order of 22 records: 13 base records, the 7 information texts, the
 * export format and the device settings.
 */
#include "StateRecords.h"

#include "DeviceRecord.h"

namespace sim::StateRecords {

namespace R = DeviceRecord;

std::string firmwareVersion(const InstrumentState& s)
{
    const auto& o = s.options;
    // The first number is the debug-firmware flag, followed by major, minor, build and hardware
    // version.
    return R::numbers('O', o.debugFirmware ? 1 : 0, o.firmwareMajor, o.firmwareMinor,
                      o.firmwareBuild, o.hardwareVersion);
}

std::string serialNumber(const InstrumentState& s)
{
    return R::text('V', '0', s.options.serialNumber);
}

std::string amplitudeLimits()
{
    // This record and the N record use only Limits constants, so they take no state.
    return R::numbers('L', 1, Limits::kMinFrequency, Limits::kMaxFrequency, Limits::kMinAmplitude,
                      Limits::kMaxAmplitude);
}

std::string reservedLimits()
{
    return R::numbers('M', 0, 0);
}

std::string impedanceLimits()
{
    return R::numbers('N', 1, Limits::kMinFrequency, Limits::kMaxFrequency, Limits::kMinImpedance,
                      Limits::kMaxImpedance);
}

std::string attenuator(const InstrumentState& s)
{
    // The current attenuation code sits between the step size in dB and the number of steps.
    return R::numbers('A', 1, 0, 0, Limits::kAttenuationStepDb, s.settings.attenuationCode,
                      Limits::kAttenuationSteps);
}

std::string slopeCalibration(const InstrumentState& s)
{
    return R::numbers('B', s.parameters.loopBack ? 1 : 0, 0, 0, 0, s.parameters.calibrationSlope);
}

std::string phaseTrim(const InstrumentState& s)
{
    // The first field reports whether phase measurement is on.
    return R::numbers('C', s.settings.phase ? 1 : 0, 0, 0, 0, s.parameters.vrefTrim,
                      s.parameters.vdutTrim);
}

std::string loopBack(const InstrumentState& s)
{
    return R::numbers('J', s.parameters.loopBack ? 1 : 0, 0);
}

std::string sweepSettings(const InstrumentState& s)
{
    const auto& t = s.settings;
    // K and X carry the same settings in different orders: K is mode, idle, start, end, and X is
    // mode, start, end, points, idle.
    return R::numbers('K', t.sweepMode, t.idleHz, t.startHz, t.endHz);
}

std::string testTiming(const InstrumentState& s)
{
    return R::numbers('Q', 0, 0, s.settings.periodMs);
}

std::string calibrationState(const InstrumentState& s)
{
    const auto& p = s.parameters;
    return R::numbers('R', p.calibrationApplied ? 1 : 0, 0, 0, p.calibrated ? 1 : 0);
}

std::string frequencyCompensation(const InstrumentState& s)
{
    return R::numbers('t', 0, s.parameters.frequencyCompensation);
}

std::string frequencyRange(const InstrumentState& s)
{
    // The s record carries only the start and end of the sweep.
    return R::numbers('s', 0, 0, s.settings.startHz, s.settings.endHz);
}

std::string pointCount(int points)
{
    return R::numbers('P', 0, points);
}

std::string exportFormat(const InstrumentState& s)
{
    const auto& e = s.exportFormat;
    return R::numbers('m', e.pen, e.phase ? 1 : 0, e.subset ? 1 : 0, e.precision,
                      e.noStamp ? 1 : 0, e.flags);
}

std::string deviceSettings(const InstrumentState& s)
{
    const auto& t = s.settings;
    return R::numbers('X', t.sweepMode, t.startHz, t.endHz, t.points, t.idleHz);
}

std::string information(int slot, const InstrumentState& s)
{
    // slot must be 0 to kInformationSlots - 1, because texts is indexed directly.
    static const char* const texts[kInformationSlots] = {
        "R41",
        "10 Hz to 50 MHz",
        "-90 dB to +10 dB",
        "-180 to +180 degrees",
        "0.01 Ohms to 1 MOhms",
        "8 digital outputs",
        "R41",
    };
    std::string text = texts[slot];
    // Only slot 0 gets the debug suffix. Slot 6 has the same text but never gets the suffix.
    if (slot == 0 && s.options.debugFirmware) {
        text += " (debug firmware)";
    }
    // flagChar of the slot number tags which text the record holds.
    return R::text('l', R::flagChar(slot), text);
}

std::string message(bool error, const std::string& text)
{
    return R::text('T', error ? '1' : '0', text);
}

std::string scriptState(bool running)
{
    return R::numbers('k', running ? 1 : 0, 0);
}

std::vector<std::string> enquireAnswer(const InstrumentState& s)
{
    std::vector<std::string> all = {
        firmwareVersion(s), serialNumber(s),     amplitudeLimits(),     reservedLimits(),
        impedanceLimits(),  attenuator(s),       slopeCalibration(s),   phaseTrim(s),
        loopBack(s),        sweepSettings(s),    testTiming(s),         calibrationState(s),
        frequencyCompensation(s),
    };
    // The information records follow frequencyCompensation in slot order, 0 to 6.
    for (int slot = 0; slot < kInformationSlots; ++slot) {
        all.push_back(information(slot, s));
    }
    all.push_back(exportFormat(s));
    all.push_back(deviceSettings(s));
    return all;
}

}  // namespace sim::StateRecords
