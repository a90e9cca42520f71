#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/FunctionModel.h"

namespace sim {

// The device connected to the instrument's output terminal.
//
// A piezo resonator is its equivalent circuit: the motional branch R1, L1, C1 in
// series, with the electrode capacitance C0 across it. Its series resonance is
// 1 / (2 pi sqrt(L1 C1)) and its Q is sqrt(L1 / C1) / R1, so a resonance analysis
// of a simulated sweep has a true answer to compare with.
struct DeviceUnderTest {
    enum class Kind { Piezo, Resistor, Capacitor };
    Kind kind = Kind::Piezo;
    // Piezo: R1 ohms, L1 henry, C1 and C0 farad. The defaults resonate at 100.0 kHz
    // (series) with Q about 80, an ultrasonic ceramic transducer.
    double r1 = 100.0;
    double l1 = 12.665e-3;
    double c1 = 200e-12;
    double c0 = 2e-9;
    // Resistor: ohms. Capacitor: farad.
    double resistance = 1000.0;
    double capacitance = 100e-9;

    // Text form of the command line: "piezo", "piezo:R1,L1,C1,C0", "resistor:1k",
    // "capacitor:100n" (engineering letters p n u m k M G allowed). False with a
    // message when the text is not one of these.
    static bool parse(const std::string& text, DeviceUnderTest& out, std::string& error);
};

// Faults the instrument itself can cause. Chunking of IN data across transfers and
// endpoint stalls belong to the USB device, not to the instrument.
struct InstrumentFaults {
    // After every n-th record, send a short run of bytes that is not a record
    // (0: never). The PC must drop it and go on with the next record.
    int garbageEveryRecords = 0;
    // Leave the bus after this many points of a sweep (-1: never) and come back
    // after unplugForMs.
    int unplugAfterPoints = -1;
    int unplugForMs = 1000;
};

// Everything that makes one simulated instrument differ from another.
struct InstrumentOptions {
    std::string serialNumber = "R41-00001";
    int firmwareMajor = 1;
    int firmwareMinor = 16;
    int firmwareBuild = 3;
    int hardwareVersion = 2;
    bool debugFirmware = false;

    // The device on the output terminal, and per digital output value set with
    // "setpin n" (the tuner's aerials 0 to 7, the main program's 10 to 29) the
    // device selected by that value; values without an entry use `dut`.
    DeviceUnderTest dut;
    std::map<int, DeviceUnderTest> pinDuts;

    // Time from one point of a sweep to the next, on top of the "period" setting:
    // -1 a plausible instrument pace (about 20 ms), 0 as fast as the link takes
    // the records, n > 0 that many milliseconds.
    int pointTimeMs = -1;
    // A script download stops waiting for missing bytes after this long without
    // any, and the partial script is thrown away.
    int scriptDownloadTimeoutMs = 2000;
    // How long the device stays away from the bus on a soft reset ("exe 0") or a
    // switch to or from boot mode.
    int resetAwayMs = 500;

    InstrumentFaults faults;
};

// Parses the instrument's options out of a device host's command line (serial
// number, firmware and hardware version, device under test and the device per
// pin, pace, faults; instrumentUsage lists them). Options may also be written
// --name=value. Recognised options are removed from args; every other word is
// left in place, in order, for the device host and the USB device. False with a
// message on a malformed value.
bool takeInstrumentOptions(std::vector<std::string>& args, InstrumentOptions& options,
                           std::string& error);

// The instrument's options for a usage text: one line each, "  --name VALUE",
// then what it does and its default in parentheses.
std::string instrumentUsage();

// The firmware behaviour of one simulated R41 behind its USB endpoints: the
// command and record link on OUT 0 / IN 1, the console on OUT 2 / IN 3, sweeps of
// the device under test on a thread of its own, script download and the script
// player, and a small boot mode for firmware programming (see sim/README.md).
//
// Thread safety: the FunctionModel calls may come from any thread; the model
// serialises them internally. detached() stops every thread before it returns.
class Instrument : public FunctionModel {
public:
    explicit Instrument(InstrumentOptions options = {});
    ~Instrument() override;

    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    void attached(Port& port) override;
    void received(int outEndpoint, std::string_view bytes) override;
    void taken(int inEndpoint) override;
    void detached() override;
    bool inBootMode() const override;

    // The options it was built with, with the firmware version as last programmed.
    InstrumentOptions options() const;

    // The firmware's exact model of a device under test: impedance magnitude in
    // ohms and phase in degrees at a frequency, as a sweep reports them. For tests.
    static void impedanceOf(const DeviceUnderTest& dut, double frequencyHz, double& ohms,
                            double& phaseDegrees);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// A ready instrument for the device host's plug-in loop.
std::unique_ptr<FunctionModel> makeInstrument(const InstrumentOptions& options);

}  // namespace sim
