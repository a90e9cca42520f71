#pragma once

#include <string>
#include <vector>

#include "InstrumentState.h"

namespace sim {

// The records in which the instrument reports its state, one function each, and
// the full set it sends on "enquire".
namespace StateRecords {

std::string firmwareVersion(const InstrumentState& s);   // O
std::string serialNumber(const InstrumentState& s);      // V
std::string amplitudeLimits();                           // L
std::string reservedLimits();                            // M
std::string impedanceLimits();                           // N
std::string attenuator(const InstrumentState& s);        // A
std::string slopeCalibration(const InstrumentState& s);  // B
std::string phaseTrim(const InstrumentState& s);         // C
std::string loopBack(const InstrumentState& s);          // J
std::string sweepSettings(const InstrumentState& s);     // K
std::string testTiming(const InstrumentState& s);        // Q
std::string calibrationState(const InstrumentState& s);  // R
std::string frequencyCompensation(const InstrumentState& s);  // t
std::string frequencyRange(const InstrumentState& s);    // s
std::string pointCount(int points);                      // P
std::string exportFormat(const InstrumentState& s);      // m
std::string deviceSettings(const InstrumentState& s);    // X
std::string information(int slot, const InstrumentState& s);  // l, slots 0 to 6
std::string message(bool error, const std::string& text);     // T
std::string scriptState(bool running);                   // k

constexpr int kInformationSlots = 7;

// The answer to "enquire": versions, serial number, limits, attenuator,
// calibration and trims, sweep settings, information texts, export options, and
// last the settings record (after the serial number, so the PC files the settings
// under the right instrument).
std::vector<std::string> enquireAnswer(const InstrumentState& s);

}  // namespace StateRecords
}  // namespace sim
