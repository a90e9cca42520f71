#pragma once

#include "quillon/PeakTable.h"
#include "quillon/QuillonProperties.h"

#include <cstdint>

// The calculation members of the link control over its result properties and
// its per-pen point tables. They need no link: the control carries one set,
// and a host that runs without an instrument carries its own, so both compute
// alike.
class LinkCalculations {
public:
    QuillonProperties properties;
    PeakTable peaks;

    // Series and parallel values of an impedance and its phase (R, X, G, B).
    void CalcSeriesXRGB(double impedance, double phaseDegrees);
    // Modulus and phase of a reactance and a resistance.
    void CalcSeriesZ(double reactance, double resistance);
    // As above, and the point is kept for the pen when it is a measurement.
    void CalcSeriesXRGBPeak(double frequency, double impedance, double phaseDegrees, std::int32_t pen,
                            std::int32_t point);
    void CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                         double susceptance, std::int32_t pen, std::int32_t point);
    void InitCalcSeriesXRGBPeak() { peaks.Clear(); }
    bool CalcPeak(std::int32_t pen, std::int32_t resonantPoint) { return peaks.CalcPeak(pen, resonantPoint, properties); }
    bool CalcCapacitance(std::int32_t pen) { return peaks.CalcCapacitance(pen, properties); }
};
