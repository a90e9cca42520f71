#pragma once
// The host's typed wrapper of the Ferrow script checker control: creates the
// control from its class id through the class registry and calls every member of
// _DFerrow by dispatch id.

#include <cstdint>
#include <string>

#include <automation/ClassRegistry.h>
#include <automation/ControlHandle.h>

#include "ferrow/FerrowIds.h"

namespace ferrow {

class FerrowClient {
public:
    // What ProcessScript gives when the control could not be called (no control, or
    // the call failed); hosts treat any value outside 0 to 3 as "do nothing".
    static constexpr std::int16_t kCallFailed = -1;

    // Creates the control through the standard class registry, or through `registry`.
    r41::automation::HResult create();
    r41::automation::HResult create(const r41::automation::ClassRegistry& registry);
    bool isCreated() const { return control_.isCreated(); }
    // Why the last create() made no control, in the class registry's words.
    const std::string& creationFailure() const { return control_.creationFailure(); }

    // Checks a script file for the instrument's firmware version; a ScriptCheckResult
    // (0 clean, 1 warnings, 2 errors, 3 both), or kCallFailed.
    std::int16_t ProcessScript(const std::string& pszFileNameAndPath, double dblVersion);

    // Copies the report of the last check into `storage` in place, at most
    // lMaxLength characters and a zero after them; `storage` keeps its length, so it
    // must hold lMaxLength + 1 characters. False when there is no report.
    bool GetInformation(std::string& pszDestInfoString, std::int32_t lMaxLength);

    // Stores the five analysis option bits (F1, F2, Fr, Zr, Q) in the control.
    void SetAnaylsisOption(std::int16_t sOption);

    std::int16_t sbfF1() { return getShort(dispid::sbfF1); }
    std::int16_t sbfF2() { return getShort(dispid::sbfF2); }
    std::int16_t sbfFr() { return getShort(dispid::sbfFr); }
    std::int16_t sbfZr() { return getShort(dispid::sbfZr); }
    std::int16_t sbfQ() { return getShort(dispid::sbfQ); }
    void set_sbfF1(std::int16_t value) { putShort(dispid::sbfF1, value); }
    void set_sbfF2(std::int16_t value) { putShort(dispid::sbfF2, value); }
    void set_sbfFr(std::int16_t value) { putShort(dispid::sbfFr, value); }
    void set_sbfZr(std::int16_t value) { putShort(dispid::sbfZr, value); }
    void set_sbfQ(std::int16_t value) { putShort(dispid::sbfQ, value); }

    // The result code of the last call through this wrapper.
    r41::automation::HResult lastResult() const { return lastResult_; }

    r41::automation::ControlHandle& handle() { return control_; }

private:
    std::int16_t getShort(r41::automation::DispId id);
    void putShort(r41::automation::DispId id, std::int16_t value);

    r41::automation::ControlHandle control_;
    r41::automation::HResult lastResult_ = r41::automation::kOk;
};

}  // namespace ferrow
