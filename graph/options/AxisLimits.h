#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

class QLineEdit;

namespace chart {
class SciGraph;
}

// The manual limits of a document chart's axes as the graph view options
// write them. A limit is written only when the chart can draw what results:
// both limits finite, the lower below the upper, and above zero on a
// logarithmic axis. Anything else is refused with a message and nothing is
// written. Every routine leaves axis 0 selected.
namespace AxisLimits {

// The manual limits of one value axis.
struct Range {
    double min = 0;
    double max = 0;
};
Range ManualY(chart::SciGraph& chart, int axis);

// New manual limits of one value axis; a side left empty keeps what the
// chart holds.
struct YWrite {
    int axis;
    std::optional<double> min;
    std::optional<double> max;
};

// Why a range cannot be drawn on an axis, or an empty text when it can.
QString Fault(double min, double max, bool logarithmic);

// Writes the limits of every listed axis, in the order given, when each
// resulting range can be drawn; otherwise tells why and writes nothing.
bool WriteY(chart::SciGraph& chart, std::initializer_list<YWrite> writes);
// The same for the frequency axis (its full view).
bool WriteX(chart::SciGraph& chart, std::optional<double> min, std::optional<double> max);

// ManualScaleControlY (0 automatic, 3 manual) of each axis, in the order given.
void SetScaleControl(chart::SciGraph& chart, std::initializer_list<int> axes, int value);
// Keeps the manual limits of one axis, then sets the scale control of the
// axes of a group; gives the limits kept.
Range SwitchScale(chart::SciGraph& chart, int keptAxis, std::initializer_list<int> axes, int value);

// Shows an axis's manual limits in its upper and lower box.
void Show(chart::SciGraph& chart, int axis, QLineEdit* upper, QLineEdit* lower);

// Tells the user why limits were not written.
void Refuse(const QString& why);

// A number as the boxes show what they read from the chart: a blank in front
// of a value that is not negative.
QString SignKeeping(double value);
// A number without the blank.
QString Plain(double value);

}  // namespace AxisLimits
