/*
 * Converts one measurement between polar form (impedance magnitude and phase in degrees) and
 * series form (R, X, conductance G, susceptance B), and builds the PeakPoint records the peak
 * table stores. Each record is then marked valid or invalid, and a phase of magnitude 65536 means
 * no data.
 */
#include "quillon/SeriesCalc.h"

#include <cmath>
#include <limits>

namespace SeriesCalc {

const double Pi = 4.0 * std::atan(1.0);

namespace {
constexpr double kNoPhaseValue = 65536.0;
constexpr double kOneOver180 = 0.005555555555555556;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Radians(double degrees) { return degrees * Pi * kOneOver180; }
double Degrees(double radians) { return radians * (180.0 / Pi); }

bool AllFinite(const PeakPoint& p)
{
    return std::isfinite(p.frequency) && std::isfinite(p.impedance) && std::isfinite(p.phase) &&
           std::isfinite(p.admittance) && std::isfinite(p.R) && std::isfinite(p.X) && std::isfinite(p.G) &&
           std::isfinite(p.B);
}

void Validate(PeakPoint& p)
{
    // Valid needs a non-zero frequency, no missing-phase marker and all eight values finite;
    // impedance 0, for example, gives an infinite admittance and so an invalid point.
    p.valid = (p.frequency != 0 && !IsMissingPhase(p.phase) && AllFinite(p)) ? 1 : 0;
}
}  // namespace

bool IsMissingPhase(double phaseDegrees)
{
    return std::fabs(phaseDegrees) == kNoPhaseValue;
}

SeriesXRGB CalcSeriesXRGB(double impedance, double phaseDegrees)
{
    if (IsMissingPhase(phaseDegrees))
        return {kNaN, kNaN, kNaN, kNaN};
    const double theta = Radians(phaseDegrees);
    const double X = impedance * std::sin(theta);
    // R is taken as a magnitude, so phases beyond ±90° still give positive R. Example: 100 at -60°
    // gives X = -86.6, R = 50, squared = 10000, G = 0.005 and B = 0.00866.
    const double R = std::fabs(impedance * std::cos(theta));
    const double squared = R * R + X * X;
    return {R, X, R / squared, -X / squared};
}

SeriesZ CalcSeriesZ(double reactance, double resistance)
{
    // atan rather than atan2 keeps the phase within ±90°; zero resistance with non-zero reactance
    // gives ±90°, and both zero gives NaN.
    return {std::sqrt(reactance * reactance + resistance * resistance),
            Degrees(std::atan(reactance / resistance))};
}

PeakPoint ImpedancePoint(double frequency, double impedance, double phaseDegrees)
{
    const SeriesXRGB s = CalcSeriesXRGB(impedance, phaseDegrees);
    PeakPoint p;
    p.frequency = frequency;
    p.impedance = impedance;
    p.phase = phaseDegrees;
    p.admittance = 1.0 / impedance;
    p.R = s.R;
    p.X = s.X;
    p.G = s.G;
    p.B = s.B;
    Validate(p);
    return p;
}

PeakPoint ReactancePoint(double frequency, double resistance, double reactance, double conductance,
                         double susceptance)
{
    const SeriesZ z = CalcSeriesZ(reactance, resistance);
    PeakPoint p;
    p.frequency = frequency;
    p.impedance = z.impedance;
    p.phase = z.phaseDegrees;
    p.admittance = 1.0 / z.impedance;
    p.R = resistance;
    p.X = reactance;
    p.G = conductance;
    p.B = susceptance;
    Validate(p);
    // An empty reactance point carries NoDataValue as its resistance.
    if (resistance == -kNoPhaseValue)
        p.valid = 0;
    return p;
}

}  // namespace SeriesCalc
