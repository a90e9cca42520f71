/*
 * Fills a SciGraphModel with synthetic piezo-resonator data for the chart tests. Both fill
 * functions first reset every subset to null Y data. Each one then sets titles, axes, subset
 * styles and a table annotation, and writes data for the requested number of pens. Curves come
 * from a Butterworth-Van Dyke impedance model evaluated at log-spaced frequencies. Many setters
 * act on the axis or table chosen by setWorkingAxis or setWorkingTable, so that selection must
 * come before them.
 */
#include "SampleCharts.h"

#include <cmath>
#include <complex>

using namespace chart;

namespace chart_samples {
namespace {

// Indexed by subset % 10, so subsets 0, 10, 20 and 30 share pen 1's blue.
constexpr ColorRef kPenColours[10] = {rgb(0, 0, 255),   rgb(255, 0, 0),   rgb(0, 128, 0),  rgb(255, 0, 255),
                                      rgb(0, 128, 128), rgb(128, 64, 0),  rgb(0, 0, 0),    rgb(255, 128, 0),
                                      rgb(128, 0, 128), rgb(128, 128, 0)};
constexpr int kPointTypes[10] = {3, 5, 7, 9, 11, 2, 4, 6, 8, 10};

// Butterworth-Van Dyke resonator: C0 parallel to R + L + C1.
std::complex<double> impedance(double f, int pen)
{
    const double w = 2.0 * M_PI * f;
    const double c0 = 2.2e-9 * (1.0 + 0.15 * pen);
    const double r = 150.0 + 60.0 * pen;
    // For pen 0, L = 0.04 and C1 = 0.45e-9 put the series resonance at 1/(2*pi*sqrt(L*C1)), about
    // 37.5 kHz, inside the 20 to 100 kHz sweep. Higher pens raise C0 and R and lower L.
    const double l = 0.04 / (1.0 + 0.2 * pen);
    const double c1 = 0.45e-9;
    const std::complex<double> j(0.0, 1.0);
    const std::complex<double> motional = r + j * w * l + 1.0 / (j * w * c1);
    return 1.0 / (j * w * c0 + 1.0 / motional);
}

double frequency(int i, int points)
{
    // Log spacing from 20 kHz at i = 0 to 100 kHz at i = points - 1. For points = 3, the middle
    // point is 20000 * sqrt(5), about 44.7 kHz.
    return 20000.0 * std::pow(1e5 / 20000.0, static_cast<double>(i) / (points - 1));
}

void emptyAll(SciGraphModel& chart)
{
    // Clears every slot of every subset, so data from an earlier fill cannot show through when
    // fewer pens or points are written.
    for (int s = 0; s < kMaxSubsets; ++s)
        for (int p = 0; p < kMaxPoints; ++p) {
            chart.setXData(s, p, 0.0f);
            chart.setYData(s, p, kNoData);
        }
}

void setAxis(SciGraphModel& chart, int axis, const QString& label, int scaleControl, double min, double max)
{
    // The following setters act on the working axis, so it is selected first.
    chart.setWorkingAxis(axis);
    chart.setYAxisLabel(label);
    chart.setYAxisScaleControl(scaleControl);
    chart.setManualScaleControlY(manualscale::MinMax);
    chart.setManualMinY(min);
    chart.setManualMaxY(max);
    chart.setNullDataValueY(kNoData);
}

}  // namespace

void fillImpedanceChart(SciGraphModel& chart, int pens, int points)
{
    emptyAll(chart);
    chart.setMainTitle("Piezo transducer PT-40");
    chart.setSubTitle("Tarnveil 1.0.0  R41 SN 4711 : 14/12/2026 10:15");
    chart.setXAxisLabel("Frequency - Hz");
    chart.setXAxisScaleControl(scale::Logarithmic);
    chart.setManualScaleControlX(manualscale::MinMax);
    chart.setManualMinX(20000.0);
    chart.setManualMaxX(100000.0);
    // Axes are set in the order 3, 2, 1, 0, so the last setAxis call leaves axis 0 as the working
    // axis.
    setAxis(chart, 3, "Phase - Degrees", scale::Linear, -180.0, 180.0);
    setAxis(chart, 2, "X", scale::Linear, -180.0, 0.0);
    setAxis(chart, 1, "X", scale::Logarithmic, 1e-6, 1e-1);
    setAxis(chart, 0, "Modulus of Impedance - Ohms", scale::Logarithmic, 10.0, 1e6);
    for (int s = 0; s < kMaxSubsets; ++s) {
        const int pen = s % 10;
        chart.setSubsetColors(s, kPenColours[pen]);
        chart.setSubsetLineTypes(s, linetype::Solid);
        chart.setSubsetPointTypes(s, kPointTypes[pen]);
        chart.setSubsetLabels(s, QString("Pen %1").arg(pen + 1));
        // Every subset is hidden and subsets 20 and above are left out of the legend. The loop
        // below then shows only pen and pen + 30 for each pen with data.
        chart.setRandomSubsetsToGraph(s, -1);
        if (s >= 20)
            chart.setLegendSubsets(s, -1);
    }
    for (int pen = 0; pen < pens; ++pen) {
        chart.setRandomSubsetsToGraph(pen, pen);
        chart.setRandomSubsetsToGraph(pen + 30, pen + 30);
        for (int i = 0; i < points; ++i) {
            const double f = frequency(i, points);
            const std::complex<double> z = impedance(f, pen);
            // Four subsets per pen share the frequencies and hold |Z|, |Y| = 1/|Z|, minus the
            // phase and the phase in degrees.
            for (int s : {pen, pen + 10, pen + 20, pen + 30})
                chart.setXData(s, i, static_cast<float>(f));
            chart.setYData(pen, i, static_cast<float>(std::abs(z)));
            chart.setYData(pen + 10, i, static_cast<float>(1.0 / std::abs(z)));
            chart.setYData(pen + 20, i, static_cast<float>(-std::arg(z) * 180.0 / M_PI));
            chart.setYData(pen + 30, i, static_cast<float>(std::arg(z) * 180.0 / M_PI));
        }
    }
    // Table 0 carries the annotation text in column 1. Table 2 is selected and sized before its
    // text is set, because the TA setters act on the working table.
    chart.setWorkingTable(0);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setTAText(0, 1, "Fr: 37.52 kHz  Zr: 14.1 Ohms  Q: 412");
    chart.setTAJustification(0, 1, 1);
    chart.setShowTableAnnotation(true);
    chart.setTALocation(4);
    chart.setTABackColor(1);
    chart.setTABorder(2);
    chart.setWorkingTable(2);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setTAText(0, 0, "1");
    chart.setWorkingAxis(0);
    chart.setTickColor(rgb(224, 224, 224));
}

void fillAdmittanceLoop(SciGraphModel& chart, int pens, int points)
{
    emptyAll(chart);
    chart.setSubsets(10);
    chart.setMainTitle("Piezo transducer PT-40");
    chart.setXAxisLabel("Conductance (G) - Siemens");
    chart.setXAxisScaleControl(scale::Linear);
    chart.setManualScaleControlX(manualscale::MinMax);
    // The limits start at 0, so the fitted ranges always include the origin.
    double gMin = 0.0, gMax = 0.0, bMin = 0.0, bMax = 0.0;
    for (int pen = 0; pen < 10; ++pen) {
        chart.setSubsetColors(pen, kPenColours[pen]);
        chart.setSubsetLabels(pen, QString("Pen %1").arg(pen + 1));
        chart.setSubsetPointTypes(pen, kPointTypes[pen]);
        chart.setRandomSubsetsToGraph(pen, pen < pens ? pen : -1);
    }
    for (int pen = 0; pen < pens; ++pen) {
        for (int i = 0; i < points; ++i) {
            const std::complex<double> y = 1.0 / impedance(frequency(i, points), pen);
            chart.setXData(pen, i, static_cast<float>(y.real()));
            chart.setYData(pen, i, static_cast<float>(y.imag()));
            gMin = std::min(gMin, y.real());
            gMax = std::max(gMax, y.real());
            bMin = std::min(bMin, y.imag());
            bMax = std::max(bMax, y.imag());
        }
    }
    // Adds 5% of the span at each end: G from 0 to 0.01 gives an X range of -0.0005 to 0.0105.
    chart.setManualMaxX(gMax + 0.05 * (gMax - gMin));
    chart.setManualMinX(gMin - 0.05 * (gMax - gMin));
    setAxis(chart, 0, "Susceptance (B) - Siemens", scale::Linear, bMin - 0.05 * (bMax - bMin),
            bMax + 0.05 * (bMax - bMin));
    chart.setWorkingTable(0);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setTAText(0, 1, "Produced by Morvane Instruments");
    chart.setTAJustification(0, 1, 1);
    chart.setShowTableAnnotation(true);
    chart.setTALocation(4);
    chart.setTABackColor(1);
    chart.setTABorder(2);
    chart.setUnitPrefixes("p n u m k M G T ");
}

void fillAllSubsets(SciGraphModel& chart, int points)
{
    // All ten pens get data. Every subset is then graphed and every Y axis scales automatically,
    // and the working axis returns to 0 at the end.
    fillImpedanceChart(chart, 10, points);
    for (int s = 0; s < kMaxSubsets; ++s)
        chart.setRandomSubsetsToGraph(s, s);
    for (int axis = 0; axis < kYAxisCount; ++axis) {
        chart.setWorkingAxis(axis);
        chart.setManualScaleControlY(manualscale::Automatic);
    }
    chart.setWorkingAxis(0);
}

}  // namespace chart_samples
