#pragma once

#include <array>
#include <optional>

class DeviceLink;
namespace chart {
struct ChartState;
class SciGraphModel;
}

// A document's measured points as the link control's resonance and
// capacitance calculations take them, read from the pen's subsets.
namespace ResonanceFeed {

// An impedance document's point: frequency (X of subset p), impedance (Y of
// p) and phase (Y of p + 30).
struct ImpedancePoint {
    double frequency, impedance, phase;
};
// A reactance document's point: frequency (X of p), resistance R (Y of
// p + 30), reactance X (Y of p), conductance G (Y of p + 20) and
// susceptance B (Y of p + 10).
struct ReactancePoint {
    double frequency, resistance, reactance, conductance, susceptance;
};

// The pens a document draws, from the first ten entries of its chart's list of
// drawn subsets up to the first 0 after the first entry: subsets 0 to 9 stand
// for their pens, and in the alternate view (admittance, susceptance) subsets
// 10 to 19 as well.
std::array<bool, 10> ShownPens(const chart::SciGraphModel& chart, bool alternateView);

// The point, or nothing when it is empty: an impedance point without a
// frequency, impedance or phase; a reactance point without a conductance.
std::optional<ImpedancePoint> Impedance(const chart::ChartState& chart, int pen, int point);
std::optional<ReactancePoint> Reactance(const chart::ChartState& chart, int pen, int point);

// Gives the link a pen's points from the first up to its first empty one.
void FeedImpedancePen(DeviceLink& device, const chart::ChartState& chart, int pen);
void FeedReactancePen(DeviceLink& device, const chart::ChartState& chart, int pen);

}  // namespace ResonanceFeed
