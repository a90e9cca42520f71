#pragma once

#include "sim/Instrument.h"

namespace sim {

// One reading of the device under test as the instrument reports it: the value
// (ohms for impedance, dB for amplitude), the phase magnitude in degrees and its
// sign (+1 or -1).
struct Reading {
    double value = 0;
    double phaseMagnitude = 0;
    int phaseSign = 1;
};

// Impedance of the device at a frequency.
Reading measureImpedance(const DeviceUnderTest& dut, double frequencyHz);

// Gain of the device placed in series between the 50-ohm output and the 50-ohm
// input, relative to a straight-through connection, less the output attenuation.
// Never below the instrument's floor of -90 dB.
Reading measureAmplitude(const DeviceUnderTest& dut, double frequencyHz, double attenuationDb);

// A reading with the phase not acquired: magnitude 0, sign +1.
Reading withoutPhase(Reading reading);

}  // namespace sim
