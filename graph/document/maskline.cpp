// The limit masks: editing support for the Mask page, the order check and the
// test of a pen against the upper and lower mask.
#include "maskline.h"

#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "frmDocument.h"
#include "frmMain.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace maskline {

namespace {

// Each index stays within 0 to MaskPoints - 1, because loading passes that range to the settings
// reader and stepping wraps. CurrentIndex can therefore index the chart without a check.
std::int16_t giUpperIndex = 0;
std::int16_t giLowerIndex = 0;
// May be null. SetText and SetEnabled then do nothing, so the editing functions also run when no
// Mask page is loaded.
MaskEntryView* gMaskView = nullptr;

// Null when there is no main window or no active document. Every function that needs the chart
// returns early on null, or gives NoDataValue or true.
frmDocument* ActiveDocument()
{
    return MainModule::gfrmMain ? MainModule::gfrmMain->ActiveDocument() : nullptr;
}

// Any subset other than UpperMask selects the lower index, including a mirror subset.
std::int16_t& CurrentIndex(std::int32_t subset)
{
    return subset == UpperMask ? giUpperIndex : giLowerIndex;
}

std::int16_t StoredIndex(const r41::SettingsStore& settings, const char* key)
{
    // Passes the default 0 and the bounds 0 to MaskPoints - 1, so a missing key still yields point
    // 0.
    return static_cast<std::int16_t>(MainModule::StoredWholeNumber(settings, "Mask", key, 0, 0, MaskPoints - 1));
}

void SetText(MaskEntryView::Control control, int item, const QString& text)
{
    if (gMaskView)
        gMaskView->SetControlText(control, item, text);
}

void SetEnabled(MaskEntryView::Control control, int item, bool enabled)
{
    if (gMaskView)
        gMaskView->SetControlEnabled(control, item, enabled);
}

// A value as the chart holds it (single precision), in the sign-keeping
// form with as many digits as reading it back needs to give the same value:
// stepping over a point writes back exactly what it held.
QString BoxText(float value)
{
    std::string text = r41::signedNumberText(value);
    // If the single-precision text does not read back to the same float, the longer double form is
    // used. A mask value therefore survives being shown and entered again unchanged.
    if (static_cast<float>(r41::val(text)) != value)
        text = r41::signedNumberText(static_cast<double>(value));
    return QString::fromStdString(text);
}

QString PointIndexText(std::int16_t index)
{
    // Points are shown numbered 1 to 24 but kept as 0 to 23.
    return QStringLiteral("Point Index: ") + QString::number(index + 1);
}

// What the alternate view draws for a mask value: the admittance in an
// impedance document, the loss in the others. A value of 0 ohms has no finite
// admittance and is drawn as an empty point.
double Mirror(const frmDocument& document, double y)
{
    // An empty point stays empty in the mirror subset.
    if (y == NoDataValue)
        return NoDataValue;
    // Example: 50 ohms is drawn as 0.02, and in other documents 3 dB is drawn as -3.
    if (document.pgiTestType == TestType::Impedance)
        return y == 0 ? NoDataValue : 1.0 / y;
    return -y;
}

void StoreMaskPoint(frmDocument& document, std::int32_t subset, int point, double x, double y)
{
    // Both the main and the mirror subset are written at the same point, so the two views cannot
    // disagree. Values are narrowed to float here. Callers must redraw and mark the document
    // modified themselves.
    chart::SciGraph& chart = *document.sgGraph;
    chart.setXData(subset, point, static_cast<float>(x));
    chart.setYData(subset, point, static_cast<float>(y));
    chart.setXData(subset + PenSubsetGroup::AltOffset, point, static_cast<float>(x));
    chart.setYData(subset + PenSubsetGroup::AltOffset, point, static_cast<float>(Mirror(document, y)));
}

}  // namespace

void SetMaskView(MaskEntryView* view)
{
    gMaskView = view;
}

MaskEntryView* MaskView()
{
    return gMaskView;
}

std::int16_t UpperIndex()
{
    return giUpperIndex;
}

std::int16_t LowerIndex()
{
    return giLowerIndex;
}

// ---- editing support ----

void LoadMaskIndexes()
{
    const r41::SettingsStore settings = MainModule::RunningTitleSettings();
    giUpperIndex = StoredIndex(settings, "iUpperIndex");
    giLowerIndex = StoredIndex(settings, "iLowerIndex");
    // The labels are set here as well because ShowMaskPoint returns early when there is no
    // document.
    SetText(MaskEntryView::Control::PointIndexLabel, UpperMask, PointIndexText(giUpperIndex));
    SetText(MaskEntryView::Control::PointIndexLabel, LowerMask, PointIndexText(giLowerIndex));
    const frmDocument* document = ActiveDocument();
    // With no active document the page is labelled for amplitude.
    const QString unit = document && document->pgiTestType == TestType::Impedance ? QStringLiteral("Impedance in Ohms:")
                                                                                  : QStringLiteral("Amplitude in dB:");
    SetText(MaskEntryView::Control::ValueLabel, UpperMask, unit);
    SetText(MaskEntryView::Control::ValueLabel, LowerMask, unit);
    ShowMaskPoint(UpperMask);
    ShowMaskPoint(LowerMask);
}

void SaveMaskIndexes(r41::SettingsStore::Values alongside)
{
    // alongside is taken by value, so the caller's list is not changed. Everything goes out in one
    // setAll call.
    alongside.push_back({"Mask", "iUpperIndex", std::to_string(giUpperIndex)});
    alongside.push_back({"Mask", "iLowerIndex", std::to_string(giLowerIndex)});
    MainModule::RunningTitleSettings().setAll(alongside);
}

void ClearMaskExtras()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    using namespace PenSubsetGroup;
    for (int point = 0; point < Points; ++point) {
        // Points from MaskPoints up are emptied in the main and mirror subsets. The phase subsets
        // below are emptied at every point, 0 to 23 included.
        if (point >= MaskPoints) {
            for (int subset : {UpperMask, LowerMask, UpperMask + AltOffset, LowerMask + AltOffset})
                chart.setYData(subset, point, NoDataValue);
        }
        for (int subset : {UpperMask + FullPhaseOffset, LowerMask + FullPhaseOffset, UpperMask + HalfPhaseOffset,
                           LowerMask + HalfPhaseOffset})
            chart.setYData(subset, point, NoDataValue);
    }
    // One redraw after the whole loop, instead of one per point.
    chart.setSGactions(ChartAction::Redraw);
}

void SetMaskPoint(double x, double y, std::int32_t subset)
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    StoreMaskPoint(*document, subset, CurrentIndex(subset), x, y);
    document->sgGraph->setSGactions(ChartAction::Redraw);
    document->gbfModified = true;
}

void ShowMaskPoint(std::int32_t subset)
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    const int point = CurrentIndex(subset);
    SetText(MaskEntryView::Control::PointIndexLabel, subset, PointIndexText(static_cast<std::int16_t>(point)));
    chart::SciGraph& chart = *document->sgGraph;
    const float x = chart.XData(subset, point);
    // A frequency of 0 and an empty value both show as a blank box rather than a number.
    SetText(MaskEntryView::Control::FrequencyBox, subset, x == 0 ? QString() : BoxText(x));
    const float y = chart.YData(subset, point);
    SetText(MaskEntryView::Control::ValueBox, subset, y == NoDataValue ? QString() : BoxText(y));
}

void ShiftMask(std::int32_t subset, double offset)
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    // Only filled points move, and empty ones stay empty. Example: an offset of 3 turns 10 dB into
    // 13 dB. The mirror is recomputed, so an impedance mask's admittance follows.
    for (int point = 0; point < MaskPoints; ++point) {
        const double y = chart.YData(subset, point);
        if (y != NoDataValue)
            StoreMaskPoint(*document, subset, point, chart.XData(subset, point), y + offset);
    }
    chart.setSGactions(ChartAction::Redraw);
    // Both masks are refreshed on the page, even though only one of them changed.
    ShowMaskPoint(UpperMask);
    ShowMaskPoint(LowerMask);
    document->gbfModified = true;
}

namespace {

void StepIndex(std::int16_t& index, std::int16_t delta)
{
    const int next = index + delta;
    // An overshoot jumps to the other end instead of wrapping by the remainder. Example: 22 + 5 =
    // 27 gives 0, not 3, and 0 - 1 gives 23.
    index = static_cast<std::int16_t>(next > MaskPoints - 1 ? 0 : next < 0 ? MaskPoints - 1 : next);
}

}  // namespace

void StepUpperIndex(std::int16_t delta)
{
    StepIndex(giUpperIndex, delta);
}

void StepLowerIndex(std::int16_t delta)
{
    StepIndex(giLowerIndex, delta);
}

void EnableMaskEntry(bool bfEnable)
{
    using Control = MaskEntryView::Control;
    SetEnabled(Control::Frame, UpperMask, bfEnable);
    SetEnabled(Control::Frame, LowerMask, bfEnable);
    for (int item : {UpperMask, LowerMask}) {
        SetEnabled(Control::FrequencyBox, item, bfEnable);
        SetEnabled(Control::ValueBox, item, bfEnable);
        // Disabling blanks both boxes. Enabling does not refill them; ShowMaskPoint does that.
        if (!bfEnable) {
            SetText(Control::FrequencyBox, item, QString());
            SetText(Control::ValueBox, item, QString());
        }
        for (Control control : {Control::FrequencyLabel, Control::ValueLabel, Control::PointIndexLabel,
                                Control::StepForward, Control::StepBack, Control::StepLabel, Control::Offset})
            SetEnabled(control, item, bfEnable);
    }
}

// ---- the test ----

double MaskValueAt(double x, std::int32_t maskSubset)
{
    try {
        frmDocument* document = ActiveDocument();
        if (!document)
            return NoDataValue;
        chart::SciGraph& chart = *document->sgGraph;
        // The first point at or above x, filled or empty, and the one before it.
        int i = 0;
        // The negated comparison means a NaN x never matches, so the scan runs to the end and the
        // function gives NoDataValue.
        while (i < MaskPoints && !(x <= static_cast<double>(chart.XData(maskSubset, i))))
            ++i;
        if (i == MaskPoints)
            return NoDataValue;
        const double xi = chart.XData(maskSubset, i);
        const double yi = chart.YData(maskSubset, i);
        if (xi == x)
            return yi;
        // i == 0 means x lies below the first point, and an empty point above x ends the segment.
        if (yi == NoDataValue || i == 0)
            return NoDataValue;
        const double xb = chart.XData(maskSubset, i - 1);
        const double yb = chart.YData(maskSubset, i - 1);
        // A frequency of 0 marks an unset point. Excluding it also keeps the log of xb defined.
        if (yb == NoDataValue || xb == NoDataValue || xb == 0)
            return NoDataValue;
        // t runs from 0 at the point above x to 1 at the point below it.
        const double t = chart.XAxisScaleControl() == 2 ? (std::log(xi) - std::log(x)) / (std::log(xi) - std::log(xb))
                                                       : (xi - x) / (xi - xb);
        // On a log Y scale the value is interpolated geometrically. Example: yi = 100, yb = 1 and
        // t = 0.5 give 10, where the straight line gives 50.5.
        const double value = chart.YAxisScaleControl() == 2 ? std::pow(yi, 1 - t) * std::pow(yb, t)
                                                            : (1 - t) * yi + t * yb;
        // A non-positive value on a log Y scale can make pow give NaN. That case, and infinity,
        // become no value.
        return std::isfinite(value) ? value : NoDataValue;
    } catch (const std::exception&) {
        // Any standard exception raised inside the try block turns into no value, so the test
        // never aborts.
        return NoDataValue;
    }
}

bool PointWithinMasks(double x, double y)
{
    const double upper = MaskValueAt(x, UpperMask);
    // A value equal to either mask counts as within: the upper test is strict, the lower one is
    // not. A mask with no value at x limits nothing.
    if (upper != NoDataValue && upper < y)
        return false;
    const double lower = MaskValueAt(x, LowerMask);
    return lower == NoDataValue || lower <= y;
}

bool TestPenAgainstMasks(std::int32_t subset, bool& bfHasData)
{
    bfHasData = false;
    frmDocument* document = ActiveDocument();
    if (!document)
        return true;
    chart::SciGraph& chart = *document->sgGraph;
    for (int point = 0; point < chart.Points(); ++point) {
        const double x = chart.XData(subset, point);
        const double y = chart.YData(subset, point);
        // The test stops at the pen's first empty point and calls it a pass, so any points after
        // it are never tested.
        if (y == NoDataValue)
            return true;
        bfHasData = true;
        if (!PointWithinMasks(x, y))
            return false;
    }
    return true;
}

bool MaskOrderOK(std::int32_t subset)
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return true;
    chart::SciGraph& chart = *document->sgGraph;
    // Starting at 0 means the first filled point must lie above 0. Empty points are skipped.
    double last = 0;
    for (int point = 0; point < MaskPoints; ++point) {
        if (chart.YData(subset, point) == NoDataValue)
            continue;
        const double x = chart.XData(subset, point);
        // The negated test also rejects NaN and equal frequencies. Example: 100 followed by 100
        // fails.
        if (!(x > last))
            return false;
        last = x;
    }
    return true;
}

bool MasksInOrder()
{
    // Both masks are checked on every call before the results are combined.
    const bool lower = MaskOrderOK(LowerMask);
    const bool upper = MaskOrderOK(UpperMask);
    return lower && upper;
}

}  // namespace maskline
