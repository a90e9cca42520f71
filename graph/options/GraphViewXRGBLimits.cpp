// The value axes of reactance documents: the impedance or admittance view and
// the limit groups of reactance or susceptance and of resistance or
// conductance. Every axis has limits of its own.
#include "GraphViewXRGB.h"

#include "AxisLimits.h"
#include "DocumentTypes.h"
#include "KeyFilter.h"
#include "TypedValue.h"
#include "document/frmDocument.h"
#include "instrument/DeviceModule.h"

#include "chart/ChartTypes.h"

namespace {

// Indices of the chart's value axes: reactance and susceptance belong to the X group, resistance
// and conductance to the R group, and XAxis and RAxis pick one of each pair by view.
constexpr int kReactanceAxis = 0, kSusceptanceAxis = 1, kConductanceAxis = 2, kResistanceAxis = 3;

// The keys of the limit boxes, by group and view.
constexpr KeyFilter kReactanceKeys{"\b-.0123456789CcEGgKkMmTt"};
// Traced through KeyFilter: in the susceptance table an upper-case M is not kept but stands first
// in the from text, so it is passed on as a lower-case m. In the resistance table a minus sign is
// neither kept nor mapped, so it becomes 0 and is dropped, while the conductance table keeps it.
constexpr KeyFilter kSusceptanceKeys{"\b-.0123456789CcEGgKkmTtu", "MU", "mu"};
constexpr KeyFilter kResistanceKeys{"\b.0123456789CcEGgKkMmTtu", "U", "u"};
constexpr KeyFilter kConductanceKeys{"\b-.0123456789CcEGgKkMmTtu", "U", "u"};

}  // namespace

// A set gbfAltSubset, the admittance view, gives susceptance axis 1; otherwise reactance axis 0.
int GraphViewXRGB::XAxis(const frmDocument& document)
{
    return document.gbfAltSubset ? kSusceptanceAxis : kReactanceAxis;
}

int GraphViewXRGB::RAxis(const frmDocument& document)
{
    // Only a giDisplayRG of 1 gives resistance axis 3; any other value, including the 2 that
    // SetView writes for admittance, gives conductance axis 2.
    return document.giDisplayRG == 1 ? kResistanceAxis : kConductanceAxis;
}

// ---- showing and enabling the groups ----

void GraphViewXRGB::ShowXLimits()
{
    // Without an open document the boxes keep their text; otherwise box 0 gets the upper and box 1
    // the lower limit of the current view's axis.
    if (frmDocument* document = DocumentIfOpen())
        AxisLimits::Show(*document->sgGraph, XAxis(*document), txtXLimits[0], txtXLimits[1]);
}

void GraphViewXRGB::ShowRLimits()
{
    if (frmDocument* document = DocumentIfOpen())
        AxisLimits::Show(*document->sgGraph, RAxis(*document), txtRLimits[0], txtRLimits[1]);
}

void GraphViewXRGB::EnableXLimits(bool bfEnabled)
{
    for (QWidget* control : {static_cast<QWidget*>(lblLimits[3]), static_cast<QWidget*>(lblLimits[2]),
                             static_cast<QWidget*>(txtXLimits[0]), static_cast<QWidget*>(txtXLimits[1]),
                             static_cast<QWidget*>(cmdXSetLimit[0]), static_cast<QWidget*>(cmdXSetLimit[1]),
                             static_cast<QWidget*>(cmdDefaultXAxisDisplayLimits.get()),
                             static_cast<QWidget*>(fXRange.get())})
        control->setEnabled(bfEnabled);
    // The zoom button stays off while bfZoomExtentsAtLoad is set, even when the group is enabled,
    // matching cmdSetXDisplayLimitsToZoom_Click, which returns at once in that case.
    cmdSetXDisplayLimitsToZoom->setEnabled(bfEnabled && !bfZoomExtentsAtLoad);
}

void GraphViewXRGB::EnableRLimits(bool bfEnabled)
{
    for (QWidget* control : {static_cast<QWidget*>(lblLimits[0]), static_cast<QWidget*>(lblLimits[1]),
                             static_cast<QWidget*>(txtRLimits[0]), static_cast<QWidget*>(txtRLimits[1]),
                             static_cast<QWidget*>(cmdRSetLimit[0]), static_cast<QWidget*>(cmdRSetLimit[1]),
                             static_cast<QWidget*>(cmdDefaultRAxisDisplayLimits.get()),
                             static_cast<QWidget*>(fRRange.get())})
        control->setEnabled(bfEnabled);
}

// Only the four frame titles change with the view; the radio buttons, labels and boxes keep their
// text.
void GraphViewXRGB::SetViewCaptions(bool admittance)
{
    fXScaleControl->setTitle(admittance ? QStringLiteral("Susceptance scale limits")
                                        : QStringLiteral("Reactance scale limits"));
    fXRange->setTitle(admittance ? QStringLiteral("Susceptance manual scale limits")
                                 : QStringLiteral("Reactance manual scale limits"));
    fRScaleControl->setTitle(admittance ? QStringLiteral("Conductance scale limits")
                                        : QStringLiteral("Resistance scale limits"));
    fRRange->setTitle(admittance ? QStringLiteral("Conductance manual scale limits")
                                 : QStringLiteral("Resistance manual scale limits"));
}

// ---- the view ----

void GraphViewXRGB::SetView(bool admittance)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // Reactance always pairs with resistance, susceptance with conductance.
    document->graphSetAlternateView(admittance);
    // Writing 2 for admittance and 1 for impedance makes RAxis pick conductance axis 2 or
    // resistance axis 3. ShowXLimits and ShowRLimits come after both graphSet calls, so the boxes
    // read the axes of the document as it stands after them.
    document->graphSetRG(admittance ? 2 : 1);
    ShowXLimits();
    ShowRLimits();
    SetViewCaptions(admittance);
}

void GraphViewXRGB::optReact_Click()
{
    SetView(false);
}

void GraphViewXRGB::optSusc_Click()
{
    SetView(true);
}

// ---- automatic and manual ----

void GraphViewXRGB::optXAutoScale_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // The auto switch names the reactance axis whatever the view and passes both X axes as the
    // pair; the Range it returns is kept for KeptMaxY and KeptMinY.
    const AxisLimits::Range kept = AxisLimits::SwitchScale(*document->sgGraph, kReactanceAxis,
                                                           {kSusceptanceAxis, kReactanceAxis}, chart::manualscale::Automatic);
    dblKeptMaxY = kept.max;
    dblKeptMinY = kept.min;
    // After the chart is brought to full view, the X limit controls are disabled so no manual
    // limit can be typed while auto is on.
    ShowFullView(*document);
    EnableXLimits(false);
}

void GraphViewXRGB::optRAutoScale_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // As for the X group, with the R axes; the returned Range goes to KeptMaxRY and KeptMinRY.
    const AxisLimits::Range kept = AxisLimits::SwitchScale(*document->sgGraph, kResistanceAxis,
                                                           {kResistanceAxis, kConductanceAxis}, chart::manualscale::Automatic);
    dblKeptMaxRY = kept.max;
    dblKeptMinRY = kept.min;
    ShowFullView(*document);
    EnableRLimits(false);
}

void GraphViewXRGB::optXManualScale_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // Manual mode follows the view: the axis comes from XAxis, so in the admittance view
    // susceptance axis 1 is switched.
    const int axis = XAxis(*document);
    const AxisLimits::Range kept = AxisLimits::SwitchScale(*document->sgGraph, axis, {kSusceptanceAxis, kReactanceAxis},
                                                           chart::manualscale::MinMax);
    dblKeptMaxY = kept.max;
    dblKeptMinY = kept.min;
    // The kept range is written straight back to the same axis as upper and lower, which also
    // refreshes both boxes; for a kept range of 500 and -500 the entry written is {axis, -500,
    // 500}. ShowXLimits then reads the chart again.
    WriteAxisLimits(axis, txtXLimits, dblKeptMaxY, dblKeptMinY);
    ShowXLimits();
    EnableXLimits(true);
    // The chart's limits changed, so the document is marked modified and RemoveStoredZooms(0) is
    // called, as the Max Range and zoom handlers also do.
    document->SetModified();
    document->RemoveStoredZooms(0);
}

void GraphViewXRGB::optRManualScale_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    const int axis = RAxis(*document);
    const AxisLimits::Range kept = AxisLimits::SwitchScale(*document->sgGraph, axis, {kResistanceAxis, kConductanceAxis},
                                                           chart::manualscale::MinMax);
    dblKeptMaxRY = kept.max;
    dblKeptMinRY = kept.min;
    WriteAxisLimits(axis, txtRLimits, dblKeptMaxRY, dblKeptMinRY);
    ShowRLimits();
    EnableRLimits(true);
    document->SetModified();
    document->RemoveStoredZooms(0);
}

// ---- writing the limits ----

bool GraphViewXRGB::WriteAxisLimits(int axis, forms::ControlArray<QLineEdit>& boxes, std::optional<double> upper,
                                    std::optional<double> lower)
{
    // Without a document nothing is written, the boxes keep their text and false is returned.
    frmDocument* document = Document();
    if (!document)
        return false;
    chart::SciGraph& chart = *document->sgGraph;
    // One entry is written as {axis, lower, upper}; an empty optional passes no value for that
    // side. The manual range is read back from the chart afterwards so the boxes show what it
    // holds.
    const bool written = AxisLimits::WriteY(chart, {{axis, lower, upper}});
    const AxisLimits::Range range = AxisLimits::ManualY(chart, axis);
    // A box is refreshed when its side was given or when the write failed. With Index 0 and 200
    // written, only box 0 is set from range.max and box 1 keeps its text; after a failed write
    // both boxes go back to the chart's range.
    if (upper || !written)
        boxes[0]->setText(AxisLimits::SignKeeping(range.max));
    if (lower || !written)
        boxes[1]->setText(AxisLimits::SignKeeping(range.min));
    if (!written)
        return false;
    ShowFullView(*document);
    return true;
}

namespace {

// Index 0 names the upper limit and 1 the lower: UpperOf(0, 5) is 5 while LowerOf(0, 5) is empty.
// Any other index gives empty for both.
std::optional<double> UpperOf(int Index, double value)
{
    return Index == 0 ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> LowerOf(int Index, double value)
{
    return Index == 1 ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

void GraphViewXRGB::SetReactanceLimit(int Index, double dblValue)
{
    WriteAxisLimits(kReactanceAxis, txtXLimits, UpperOf(Index, dblValue), LowerOf(Index, dblValue));
}

void GraphViewXRGB::SetSusceptanceLimit(int Index, double dblValue)
{
    WriteAxisLimits(kSusceptanceAxis, txtXLimits, UpperOf(Index, dblValue), LowerOf(Index, dblValue));
}

void GraphViewXRGB::SetResistanceLimit(int Index, double dblValue)
{
    WriteAxisLimits(kResistanceAxis, txtRLimits, UpperOf(Index, dblValue), LowerOf(Index, dblValue));
}

void GraphViewXRGB::SetConductanceLimit(int Index, double dblValue)
{
    WriteAxisLimits(kConductanceAxis, txtRLimits, UpperOf(Index, dblValue), LowerOf(Index, dblValue));
}

void GraphViewXRGB::ApplyTypedXLimit(int Index)
{
    frmDocument* document = Document();
    if (!document)
        return;
    // TypedValue::Number gives 0 for text without a digit, so Set on an empty box writes 0 to that
    // side.
    const double value = TypedValue::Number(txtXLimits[Index]->text());
    if (!WriteAxisLimits(XAxis(*document), txtXLimits, UpperOf(Index, value), LowerOf(Index, value)))
        return;
    // The document is fetched again after the write, and only a document still present gets the
    // Redraw action and the modified mark.
    if ((document = Document())) {
        document->sgGraph->setSGactions(ChartAction::Redraw);
        document->SetModified();
    }
}

void GraphViewXRGB::ApplyTypedRLimit(int Index)
{
    frmDocument* document = Document();
    if (!document)
        return;
    const double value = TypedValue::Number(txtRLimits[Index]->text());
    if (!WriteAxisLimits(RAxis(*document), txtRLimits, UpperOf(Index, value), LowerOf(Index, value)))
        return;
    if ((document = Document())) {
        document->sgGraph->setSGactions(ChartAction::Redraw);
        document->SetModified();
    }
}

void GraphViewXRGB::cmdXSetLimit_Click(int Index)
{
    if (Document())
        ApplyTypedXLimit(Index);
}

void GraphViewXRGB::cmdRSetLimit_Click(int Index)
{
    if (Document())
        ApplyTypedRLimit(Index);
}

void GraphViewXRGB::LimitKey(forms::ControlArray<QLineEdit>& boxes, int Index, int& KeyAscii, bool resistanceGroup)
{
    // Enter is swallowed and acts as the Set button of the same row; focus then moves to the other
    // box of the pair (1 - Index: upper hands to lower and back), but only while the form is still
    // loaded.
    if (KeyAscii == OptionKeys::Enter) {
        KeyAscii = 0;
        if (resistanceGroup)
            cmdRSetLimit_Click(Index);
        else
            cmdXSetLimit_Click(Index);
        if (isLoaded())
            boxes[1 - Index]->setFocus();
        return;
    }
    frmDocument* document = Document();
    if (!document) {
        KeyAscii = 0;
        return;
    }
    // The table is chosen with the same tests as XAxis and RAxis, so the keys match the axis the
    // box writes to; the filter's result, possibly 0, replaces the key.
    const KeyFilter& keys = resistanceGroup ? (document->giDisplayRG == 1 ? kResistanceKeys : kConductanceKeys)
                                            : (document->gbfAltSubset ? kSusceptanceKeys : kReactanceKeys);
    KeyAscii = keys(KeyAscii);
}

void GraphViewXRGB::txtXLimits_KeyPress(int Index, int& KeyAscii)
{
    LimitKey(txtXLimits, Index, KeyAscii, false);
}

void GraphViewXRGB::txtRLimits_KeyPress(int Index, int& KeyAscii)
{
    LimitKey(txtRLimits, Index, KeyAscii, true);
}

// ---- the instrument's range and the zoom ----

void GraphViewXRGB::cmdDefaultXAxisDisplayLimits_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    const InstrumentState& instrument = DeviceModule::state();
    chart::SciGraph& chart = *document->sgGraph;
    // Both X axes get the instrument's defaults in one write, min before max as in every entry, so
    // the axis of either view holds its default. If the write fails nothing else changes.
    if (!AxisLimits::WriteY(chart, {{kSusceptanceAxis, instrument.dblDefaultMinSusceptance, instrument.dblDefaultMaxSusceptance},
                                    {kReactanceAxis, instrument.dblDefaultMinReactance, instrument.dblDefaultMaxReactance}}))
        return;
    document->RemoveStoredZooms(0);
    chart.setSGactions(ChartAction::FullView);
    ShowXLimits();
    document->SetModified();
}

void GraphViewXRGB::cmdDefaultRAxisDisplayLimits_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    const InstrumentState& instrument = DeviceModule::state();
    chart::SciGraph& chart = *document->sgGraph;
    if (!AxisLimits::WriteY(chart, {{kResistanceAxis, instrument.dblDefaultMinResistance, instrument.dblDefaultMaxResistance},
                                    {kConductanceAxis, instrument.dblDefaultMinConductance, instrument.dblDefaultMaxConductance}}))
        return;
    document->RemoveStoredZooms(0);
    chart.setSGactions(ChartAction::FullView);
    ShowRLimits();
    document->SetModified();
}

void GraphViewXRGB::cmdSetXDisplayLimitsToZoom_Click()
{
    frmDocument* document = ReadyDocument();
    // Nothing happens while bfZoomExtentsAtLoad is set, the case in which EnableXLimits keeps this
    // button off.
    if (!document || bfZoomExtentsAtLoad)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    // The zoom is in the units of the view the document showed at opening.
    const int axis = bfAltSubsetAtLoad ? kSusceptanceAxis : kReactanceAxis;
    // The Y range of the zoom held at load is written as that axis's lower and upper limit; on a
    // failed write the boxes and document are left alone.
    if (!AxisLimits::WriteY(chart, {{axis, ZoomLimitsAtLoad_.dblZoomMinY, ZoomLimitsAtLoad_.dblZoomMaxY}}))
        return;
    ShowXLimits();
    document->RemoveStoredZooms(0);
    chart.setSGactions(ChartAction::FullView);
    document->SetModified();
}
