/*
 * Turns single measurements into series-equivalent values in properties. XRGB takes impedance and
 * phase in degrees and fills R, X, G and B; Z takes reactance and resistance and fills impedance
 * and phase. The peak variants do the same and then store the point in the peak table, but only
 * when SeriesCalc marks it valid, unlike the export adds, which store every accepted point.
 */
#include "quillon/LinkCalculations.h"

#include "quillon/SeriesCalc.h"

void LinkCalculations::CalcSeriesXRGB(double impedance, double phaseDegrees)
{
    const SeriesCalc::SeriesXRGB s = SeriesCalc::CalcSeriesXRGB(impedance, phaseDegrees);
    properties.dblResistance = s.R;
    properties.dblReactance = s.X;
    properties.dblConductance = s.G;
    properties.dblSusceptance = s.B;
}

void LinkCalculations::CalcSeriesZ(double reactance, double resistance)
{
    const SeriesCalc::SeriesZ z = SeriesCalc::CalcSeriesZ(reactance, resistance);
    properties.dblImpedance = z.impedance;
    properties.dblPhaseAngle = z.phaseDegrees;
}

void LinkCalculations::CalcSeriesXRGBPeak(double frequency, double impedance, double phaseDegrees, std::int32_t pen,
                                          std::int32_t point)
{
    CalcSeriesXRGB(impedance, phaseDegrees);
    const PeakPoint record = SeriesCalc::ImpedancePoint(frequency, impedance, phaseDegrees);
    if (record.valid)
        peaks.Store(pen, point, record);
}

void LinkCalculations::CalcSeriesZPeak(double frequency, double resistance, double reactance, double conductance,
                                       double susceptance, std::int32_t pen, std::int32_t point)
{
    CalcSeriesZ(reactance, resistance);
    const PeakPoint record = SeriesCalc::ReactancePoint(frequency, resistance, reactance, conductance, susceptance);
    if (record.valid)
        peaks.Store(pen, point, record);
}
