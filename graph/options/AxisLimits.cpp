// The manual limits of a document chart's axes: checked before they are
// written, so that the chart is never given limits it cannot draw.
#include "AxisLimits.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"

#include "chart/SciGraph.h"
#include "common/NumberText.h"
#include "chart/ChartTypes.h"
#include "forms/App.h"
#include "forms/MessageBox.h"
#include "frmTesmerMessage.h"

#include <QLineEdit>

#include <cmath>
#include <vector>

namespace AxisLimits {

void Refuse(const QString& why)
{
    // Shown over the main form with the exclamation style and the title "Axis Limits".
    forms::the<frmTesmerMessage>().message(MainModule::gfrmMain, why, forms::MsgStyle::Exclamation, QStringLiteral("Axis Limits"));
}

Range ManualY(chart::SciGraph& chart, int axis)
{
    // The chart reads Y limits through its working axis, so the axis is selected for the read and
    // axis 0 is selected again afterwards.
    chart.setWorkingAxis(axis);
    const Range range{chart.ManualMinY(), chart.ManualMaxY()};
    chart.setWorkingAxis(0);
    return range;
}

QString Fault(double min, double max, bool logarithmic)
{
    // The checks run in this order: a non-finite limit is reported first, before the logarithmic
    // check or the order check.
    if (!std::isfinite(min) || !std::isfinite(max))
        return QStringLiteral("The axis cannot show this limit: it has no finite value.");
    // Example: min 0 and max 10 on a logarithmic axis give this text, even though 0 is below 10.
    if (logarithmic && !(min > 0 && max > 0))
        return QStringLiteral("A logarithmic axis can only show limits above zero.");
    // Written as !(min < max), so equal limits are refused too.
    if (!(min < max))
        return QStringLiteral("The lower limit must be below the upper limit.");
    return {};
}

bool WriteY(chart::SciGraph& chart, std::initializer_list<YWrite> writes)
{
    // Later writes to the same axis see the earlier ones.
    std::vector<std::pair<int, Range>> results;
    for (const YWrite& write : writes) {
        Range range = ManualY(chart, write.axis);
        // When an earlier write names the same axis, the last such result replaces the chart's
        // range. So {1, min 5} followed by {1, max 10} checks 5..10.
        for (const auto& [axis, earlier] : results) {
            if (axis == write.axis)
                range = earlier;
        }
        range.min = write.min.value_or(range.min);
        range.max = write.max.value_or(range.max);
        results.emplace_back(write.axis, range);
    }
    // Every resulting range is checked before anything is written, so a single refusal leaves all
    // axes unchanged.
    for (const auto& [axis, range] : results) {
        chart.setWorkingAxis(axis);
        const QString fault = Fault(range.min, range.max, chart.YAxisScaleControl() == chart::scale::Logarithmic);
        chart.setWorkingAxis(0);
        if (!fault.isEmpty()) {
            Refuse(fault);
            return false;
        }
    }
    // Only the given sides are written, with max before min on each axis.
    for (const YWrite& write : writes) {
        chart.setWorkingAxis(write.axis);
        if (write.max)
            chart.setManualMaxY(*write.max);
        if (write.min)
            chart.setManualMinY(*write.min);
    }
    chart.setWorkingAxis(0);
    return true;
}

bool WriteX(chart::SciGraph& chart, std::optional<double> min, std::optional<double> max)
{
    // A side that is not given is checked with the value the chart already holds.
    const double newMin = min.value_or(chart.ManualMinX());
    const double newMax = max.value_or(chart.ManualMaxX());
    const QString fault = Fault(newMin, newMax, chart.XAxisScaleControl() == chart::scale::Logarithmic);
    if (!fault.isEmpty()) {
        Refuse(fault);
        return false;
    }
    // As in WriteY, max is written before min.
    if (max)
        chart.setManualMaxX(*max);
    if (min)
        chart.setManualMinX(*min);
    return true;
}

void SetScaleControl(chart::SciGraph& chart, std::initializer_list<int> axes, int value)
{
    for (int axis : axes) {
        chart.setWorkingAxis(axis);
        chart.setManualScaleControlY(value);
    }
    chart.setWorkingAxis(0);
}

Range SwitchScale(chart::SciGraph& chart, int keptAxis, std::initializer_list<int> axes, int value)
{
    // The kept axis's limits are read before the scale control of the group changes.
    const Range kept = ManualY(chart, keptAxis);
    SetScaleControl(chart, axes, value);
    return kept;
}

void Show(chart::SciGraph& chart, int axis, QLineEdit* upper, QLineEdit* lower)
{
    const Range range = ManualY(chart, axis);
    // The boxes show limits with the leading blank that SignKeeping adds to values that are not
    // negative.
    upper->setText(SignKeeping(range.max));
    lower->setText(SignKeeping(range.min));
}

QString SignKeeping(double value)
{
    return QString::fromStdString(r41::signedNumberText(value));
}

QString Plain(double value)
{
    return QString::fromStdString(r41::doubleToText(value));
}

}  // namespace AxisLimits
