/*
 * Computes simulated instrument readings from a device model. impedance() turns the device kind
 * and frequency into a complex impedance. Each public measurement derives its value from that:
 * ohms for impedance, or dB gain for a device in series between two 50-ohm ports. fromComplex then
 * splits the complex angle into a degree magnitude and a sign.
 */
#include "Measurement.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sim {

namespace {

using Complex = std::complex<double>;

constexpr double kPortOhms = 50.0;
constexpr double kFloorDb = -90.0;
// Below this the instrument cannot tell an impedance from a short.
constexpr double kMinOhms = 0.01;

Complex impedance(const DeviceUnderTest& dut, double frequencyHz)
{
    // The frequency is held at 1 mHz or more, so w is never zero and the reactance divisions stay
    // finite at 0 Hz.
    const double w = 2 * std::numbers::pi * std::max(frequencyHz, 1e-3);
    switch (dut.kind) {
    case DeviceUnderTest::Kind::Resistor:
        return {dut.resistance, 0};
    case DeviceUnderTest::Kind::Capacitor:
        return {0, -1 / (w * dut.capacitance)};
    case DeviceUnderTest::Kind::Piezo:
        break;
    }
    // The piezo is a series R-L-C motional branch in parallel with the electrode capacitance c0,
    // combined as product over sum.
    Complex motional(dut.r1, w * dut.l1 - 1 / (w * dut.c1));
    Complex electrode(0, -1 / (w * dut.c0));
    return motional * electrode / (motional + electrode);
}

Reading fromComplex(double value, Complex z)
{
    double degrees = std::arg(z) * 180 / std::numbers::pi;
    // For example, an angle of -pi/2 gives -90 degrees, so magnitude 90 and sign -1. A zero angle
    // gives sign +1.
    return {value, std::fabs(degrees), degrees < 0 ? -1 : 1};
}

}  // namespace

Reading measureImpedance(const DeviceUnderTest& dut, double frequencyHz)
{
    Complex z = impedance(dut, frequencyHz);
    return fromComplex(std::max(std::abs(z), kMinOhms), z);
}

Reading measureAmplitude(const DeviceUnderTest& dut, double frequencyHz, double attenuationDb)
{
    // This is the divider gain 100/(Z+100). Z = 0 gives 1 (0 dB), and a 100-ohm resistor gives
    // 0.5, about -6.02 dB.
    Complex gain = 2 * kPortOhms / (impedance(dut, frequencyHz) + 2 * kPortOhms);
    // The 1e-12 lower bound keeps log10 finite. The result is then floored at kFloorDb.
    double db = 20 * std::log10(std::max(std::abs(gain), 1e-12)) - attenuationDb;
    return fromComplex(std::max(db, kFloorDb), gain);
}

Reading withoutPhase(Reading reading)
{
    reading.phaseMagnitude = 0;
    reading.phaseSign = 1;
    return reading;
}

}  // namespace sim
