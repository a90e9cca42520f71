#pragma once
// What the checker knows about the script read so far: which tests it started,
// which kind of document it has open, whether it shows the admittance loop view,
// and the firmware version of the instrument it is meant for. Each control
// instance has its own, cleared at the start of every check.

#include <span>

namespace ferrow {

struct ScriptCommand;

struct ScriptCheckState {
    bool bfAmpTestRunning = false;
    bool bfImpTestRunning = false;
    bool bfAmpDocumentOpen = false;
    bool bfImpDocumentOpen = false;
    bool bfLoopViewShown = false;
    float fltFirmwareVersion = 0.0f;

    // During a test: an amplitude or impedance test has been started and not waited for.
    bool duringTest() const { return bfAmpTestRunning || bfImpTestRunning; }
};

// Clears every field of the state and returns the command table.
std::span<const ScriptCommand> ResetScriptCheckState(ScriptCheckState& state);

}  // namespace ferrow
