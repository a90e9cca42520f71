#pragma once

#include "quillon/PeakTable.h"

// Conversions between an impedance with its phase and the series view
// (resistance R, reactance X, conductance G, susceptance B).
namespace SeriesCalc {

// π as the control has always computed it.
extern const double Pi;

// Phase values that mark "no phase measured": NoPhaseValue (65536, what a pen
// measured with phase off holds), its negative, and NoDataValue (-65536).
bool IsMissingPhase(double phaseDegrees);

struct SeriesXRGB {
    double R, X, G, B;
};

// X = |Z| sin θ, R = |(|Z| cos θ)|, G = R / (R² + X²), B = -X / (R² + X²).
// A missing phase gives NaN for all four: nothing is computed from a marker.
SeriesXRGB CalcSeriesXRGB(double impedance, double phaseDegrees);

struct SeriesZ {
    double impedance, phaseDegrees;
};

// |Z| = √(X² + R²), phase = arctan(X / R) in degrees (between -90 and +90).
SeriesZ CalcSeriesZ(double reactance, double resistance);

// The stored record of a measured point. It is valid only when it describes a
// real measurement: frequency not 0, phase present, and every derived value finite
// (a zero impedance has no admittance, G or B).
PeakPoint ImpedancePoint(double frequency, double impedance, double phaseDegrees);
PeakPoint ReactancePoint(double frequency, double resistance, double reactance, double conductance,
                         double susceptance);

}  // namespace SeriesCalc
