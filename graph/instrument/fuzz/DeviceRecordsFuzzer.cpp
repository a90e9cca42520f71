// Fuzz target: what the instrument sends, read by the main program's real read
// path (the link's DataReceived event, DeviceModule.ReadDeviceStream, the record
// handlers) with an impedance document open.
//
// Each input arrives as one transfer. Whatever it holds, the reading ends, the
// link's notification is armed again, and every number of the instrument state
// is finite.

#include "TarnveilFuzzHost.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

bool allFinite(const InstrumentState& s)
{
    for (double v : {s.dblStartFrequency, s.dblEndFrequency, s.dblSpotFrequency, s.dblIdleFrequency,
                     s.dblMinFrequency, s.dblMaxFrequency, s.dblMinAmplitude, s.dblMaxAmplitude, s.dblMinImpedance,
                     s.dblMaxImpedance, s.dblAttenuationStep, s.dblFirmwareMajor, s.dblFirmwareMinor,
                     s.dblFirmwareBuild, s.dblCalibrationSlope, s.dblFrequencyCompensation, s.dblHardwareVersion,
                     s.gdblFirmwareVersion})
        if (!std::isfinite(v))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    tarnveil_fuzz::startProgram(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarnveil_fuzz;
    DeviceModule::state() = InstrumentState{};
    DeviceModule::ClearReceiveBuffer();
    MainModule::gbfTesting = false;
    if (documentCount() == 0 || !mainWindow().ActiveDocument())
        newDocument(2);

    FakeInstrumentLink& link = instrument();
    link.writes.clear();
    link.incoming.clear();
    const int enables = link.enables;
    link.Receive(std::string(reinterpret_cast<const char*>(data), size));

    check(link.enables == enables + 1, "the read did not arm the notification again");
    check(allFinite(DeviceModule::state()), "a number of the instrument state is not finite");
    if (documentCount() > 4)
        closeAllDocuments();
    closeDialogs();
    return 0;
}
