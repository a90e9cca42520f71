#include "Monitor.h"

#include "DeviceRecord.h"

namespace sim {

namespace {
// The phase field of an amplitude reading taken without phase.
constexpr double kNoPhase = -65536;
}  // namespace

bool Monitor::step(Clock::time_point now)
{
    if (plan_.amplitude) {
        Reading r = measureAmplitude(plan_.dut, plan_.frequencyHz, plan_.attenuationDb);
        // Without phase, amplitude records carry kNoPhase with sign +1. Impedance records instead
        // carry phase 0 through withoutPhase.
        double phase = plan_.phase ? r.phaseMagnitude : kNoPhase;
        int sign = plan_.phase ? r.phaseSign : 1;
        writer_.record(DeviceRecord::numbers('G', 0, plan_.frequencyHz, r.value, phase, sign));
    } else {
        Reading r = measureImpedance(plan_.dut, plan_.frequencyHz);
        if (!plan_.phase) {
            r = withoutPhase(r);
        }
        writer_.record(
            DeviceRecord::numbers('I', 0, plan_.frequencyHz, r.value, r.phaseMagnitude, r.phaseSign));
    }
    // The next due time counts from this step's now, not from the previous due time, so a late
    // step does not cause a burst of catch-up readings.
    due_ = now + std::chrono::milliseconds(plan_.intervalMs);
    return writer_.connected();
}

}  // namespace sim
