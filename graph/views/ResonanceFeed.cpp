/*
 * Reads pen points out of a chart's flat X and Y arrays and hands them to the device link. A pen's
 * related quantities sit in companion subsets offset from the pen's own subset by the
 * PenSubsetGroup offsets. ShownPens decides which pens get fed, and Impedance and Reactance pick
 * one point or report it empty. The Feed functions walk a pen from point 0, calling the link once
 * per point.
 */
#include "ResonanceFeed.h"

#include "DeviceLink.h"
#include "DocumentTypes.h"

#include "chart/SciGraphModel.h"

namespace ResonanceFeed {

namespace {

// ChartState::dataIndex gives a subset's point its slot in the flat arrays; X and Y use the same
// slot.
float XOf(const chart::ChartState& chart, int subset, int point)
{
    return chart.xData[static_cast<std::size_t>(chart::ChartState::dataIndex(subset, point))];
}

float YOf(const chart::ChartState& chart, int subset, int point)
{
    return chart.yData[static_cast<std::size_t>(chart::ChartState::dataIndex(subset, point))];
}

bool Inside(int pen, int point)
{
    // Checked before any companion subset is read, so offsets are only applied to pens 0 to Pens -
    // 1 and points in range.
    return pen >= 0 && pen < PenSubsetGroup::Pens && point >= 0 && point < PenSubsetGroup::Points;
}

}  // namespace

std::array<bool, 10> ShownPens(const chart::SciGraphModel& chart, bool alternateView)
{
    using PenSubsetGroup::Pens;
    std::array<bool, Pens> shown{};
    for (int entry = 0; entry < Pens; ++entry) {
        const int subset = chart.RandomSubsetsToGraph(entry);
        // A 0 at entry 0 is pen 0 itself; a 0 at any later entry ends the list.
        if (subset == 0 && entry != 0)
            break;
        // Subsets outside both ranges are ignored; in the alternate view, subset 13 marks pen 3 as
        // shown.
        if (subset >= 0 && subset < Pens)
            shown[static_cast<std::size_t>(subset)] = true;
        else if (alternateView && subset >= Pens && subset < 2 * Pens)
            shown[static_cast<std::size_t>(subset - Pens)] = true;
    }
    return shown;
}

std::optional<ImpedancePoint> Impedance(const chart::ChartState& chart, int pen, int point)
{
    using namespace PenSubsetGroup;
    if (!Inside(pen, point))
        return std::nullopt;
    const ImpedancePoint p{XOf(chart, pen, point), YOf(chart, pen, point), YOf(chart, pen + FullPhaseOffset, point)};
    // A zero frequency, or the no-data marker in impedance or phase, makes the point empty.
    if (p.frequency == 0 || p.impedance == NoDataValue || p.phase == NoPhaseValue)
        return std::nullopt;
    return p;
}

std::optional<ReactancePoint> Reactance(const chart::ChartState& chart, int pen, int point)
{
    using namespace PenSubsetGroup;
    if (!Inside(pen, point))
        return std::nullopt;
    // Emptiness is judged only from the half-phase companion subset (X zero or Y no-data); the
    // pen's own values are not checked.
    if (XOf(chart, pen + HalfPhaseOffset, point) == 0 || YOf(chart, pen + HalfPhaseOffset, point) == NoDataValue)
        return std::nullopt;
    return ReactancePoint{XOf(chart, pen, point), YOf(chart, pen + FullPhaseOffset, point), YOf(chart, pen, point),
                          YOf(chart, pen + HalfPhaseOffset, point), YOf(chart, pen + AltOffset, point)};
}

void FeedImpedancePen(DeviceLink& device, const chart::ChartState& chart, int pen)
{
    // The loop stops at the first empty point rather than skipping it, so points after a gap never
    // reach the link.
    for (int i = 0; i < chart.points; ++i) {
        const std::optional<ImpedancePoint> p = Impedance(chart, pen, i);
        if (!p)
            return;
        device.CalcSeriesXRGBPeak(p->frequency, p->impedance, p->phase, pen, i);
    }
}

void FeedReactancePen(DeviceLink& device, const chart::ChartState& chart, int pen)
{
    // Same walk as the impedance feed, with Reactance deciding where the pen ends.
    for (int i = 0; i < chart.points; ++i) {
        const std::optional<ReactancePoint> p = Reactance(chart, pen, i);
        if (!p)
            return;
        device.CalcSeriesZPeak(p->frequency, p->resistance, p->reactance, p->conductance, p->susceptance, pen, i);
    }
}

}  // namespace ResonanceFeed
