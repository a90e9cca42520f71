// The value axes of amplitude and impedance documents: the main or the
// alternate view, the phase, the impedance scale, and the impedance and
// amplitude limit groups (automatic or manual, typed, the instrument's range,
// the zoom the document showed when the dialog opened).
#include "frmOptions.h"

#include "AxisLimits.h"
#include "DocumentTypes.h"
#include "KeyFilter.h"
#include "TypedValue.h"
#include "document/frmDocument.h"
#include "instrument/DeviceModule.h"

#include "chart/ChartTypes.h"
#include "common/NumberText.h"

#include <cmath>

namespace {

// The keys of the impedance limit boxes, by view: in the impedance view m is
// mega, in the admittance view M is milli.
constexpr KeyFilter kImpedanceKeys{"\b-.0123456789CcEGgKkMTt", "m", "M"};
// Used for the impedance limit boxes while the document shows the alternate (admittance) view;
// txtLimits_KeyPress picks between this filter and kImpedanceKeys at each keystroke, so switching
// views changes the accepted keys at once.
constexpr KeyFilter kAdmittanceKeys{"\b-.0123456789CcEGgKkmTtu", "MU", "mu"};
constexpr KeyFilter kDecibelKeys{"\b-.0123456789"};

}  // namespace

// ---- showing and enabling the groups ----

void frmOptions::ShowImpedanceLimits()
{
    // With no open document nothing is written, and the boxes keep their text. The axis shown is 1
    // in the alternate view and 0 otherwise, so the boxes always show the limits of the view on
    // screen.
    frmDocument* document = DocumentIfOpen();
    if (document)
        AxisLimits::Show(*document->sgGraph, document->gbfAltSubset ? 1 : 0, txtLimits[0], txtLimits[1]);
}

void frmOptions::ShowAmplitudeLimits()
{
    frmDocument* document = DocumentIfOpen();
    if (document)
        AxisLimits::Show(*document->sgGraph, document->gbfAltSubset ? 1 : 0, txtAmpUpper.get(), txtAmpLower.get());
}

// Turns the whole manual-limit group on or off together. Auto clicks pass false and Manual clicks
// pass true.
void frmOptions::EnableImpedanceLimits(bool bfEnabled)
{
    for (QWidget* control : {static_cast<QWidget*>(lblLimits[0]), static_cast<QWidget*>(lblLimits[1]),
                             static_cast<QWidget*>(txtLimits[0]), static_cast<QWidget*>(txtLimits[1]),
                             static_cast<QWidget*>(cmdSetLimit[0]), static_cast<QWidget*>(cmdSetLimit[1]),
                             static_cast<QWidget*>(cmdDefaultImpedanceAxisDisplayLimits.get()),
                             static_cast<QWidget*>(fRange.get())})
        control->setEnabled(bfEnabled);
    // The to-zoom button also needs a zoom to copy: it stays off if the document was at zoom
    // extents when the dialog opened. The same check guards
    // cmdSetImpedanceDisplayLimitsToZoom_Click.
    cmdSetImpedanceDisplayLimitsToZoom->setEnabled(bfEnabled && !bfZoomExtentsAtLoad);
}

void frmOptions::EnableAmplitudeLimits(bool bfEnabled)
{
    for (QWidget* control : {static_cast<QWidget*>(lblAmpUpper.get()), static_cast<QWidget*>(lblAmpLower.get()),
                             static_cast<QWidget*>(txtAmpUpper.get()), static_cast<QWidget*>(txtAmpLower.get()),
                             static_cast<QWidget*>(cmdAmpSetUpper.get()), static_cast<QWidget*>(cmdAmpSetLower.get()),
                             static_cast<QWidget*>(cmdDefaultAmplitude.get()), static_cast<QWidget*>(fScale.get())})
        control->setEnabled(bfEnabled);
    cmdSetAmpLimitsToZoom->setEnabled(bfEnabled && !bfZoomExtentsAtLoad);
}

// Titles follow the view: admittance wording when the alternate view is on, impedance wording
// otherwise.
void frmOptions::SetImpedanceCaptions(bool admittance)
{
    fZScale->setTitle(admittance ? QStringLiteral("Admittance axis scale") : QStringLiteral("Impedance axis scale"));
    fImpedanceScaleControl->setTitle(admittance ? QStringLiteral("Admittance scale limits")
                                                : QStringLiteral("Impedance scale limits"));
    fRange->setTitle(admittance ? QStringLiteral("Admittance manual scale limits")
                                : QStringLiteral("Impedance manual scale limits"));
}

// ---- views ----

void frmOptions::SetImpedanceView(bool admittance)
{
    // ReadyDocument can return null; the click then changes nothing.
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // True selects the alternate view (admittance here, loss in SetAmplitudeView). The limit boxes
    // are refreshed afterwards so they show that view's axis.
    document->graphSetAlternateView(admittance);
    ShowImpedanceLimits();
    SetImpedanceCaptions(admittance);
}

void frmOptions::optOhms_Click()
{
    SetImpedanceView(false);
}

void frmOptions::optMhos_Click()
{
    SetImpedanceView(true);
}

void frmOptions::SetAmplitudeView(bool loss)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    document->graphSetAlternateView(loss);
    ShowAmplitudeLimits();
}

void frmOptions::optLoss_Click()
{
    SetAmplitudeView(true);
}

void frmOptions::optGain_Click()
{
    SetAmplitudeView(false);
}

// The click handlers pass 0 for off, 1 for half cycle and 2 for whole cycle. Unlike the view
// switches, a phase change marks the document modified.
void frmOptions::SetPhase(std::int16_t view)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    document->graphSetPhase(view);
    document->SetModified();
}

void frmOptions::optOff_Click()
{
    SetPhase(0);
}

void frmOptions::optHalfCycle_Click()
{
    SetPhase(1);
}

void frmOptions::optWholeCycle_Click()
{
    SetPhase(2);
}

void frmOptions::optZScaleLinear_Click()
{
    if (frmDocument* document = ReadyDocument())
        document->ImpedanceLinear(true);
}

void frmOptions::optZScaleLogarithmic_Click()
{
    if (frmDocument* document = ReadyDocument())
        document->ImpedanceLinear(false);
}

// ---- automatic and manual ----

void frmOptions::Keep(const AxisLimits::Range& kept)
{
    dblKeptMaxY = kept.max;
    dblKeptMinY = kept.min;
}

// SwitchScale returns a Range, which Keep stores so KeptMaxY/KeptMinY can be read later. An Auto
// click neither marks the document modified nor drops stored zooms, unlike Manual.
void frmOptions::optAutoZScale_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    Keep(AxisLimits::SwitchScale(*document->sgGraph, 0, {1, 0}, chart::manualscale::Automatic));
    ShowFullView(*document);
    EnableImpedanceLimits(false);
}

void frmOptions::optAutoScaleAmp_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    Keep(AxisLimits::SwitchScale(*document->sgGraph, 0, {1, 0}, chart::manualscale::Automatic));
    ShowFullView(*document);
    EnableAmplitudeLimits(false);
}

void frmOptions::optManualZScale_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // The range kept by the switch is written back as manual limits, so both axes of the pair
    // agree before the group is enabled. Example: kept 1000 and 10 gives axis 0 the range 10 to
    // 1000 and axis 1 the range 0.001 to 0.1.
    Keep(AxisLimits::SwitchScale(*document->sgGraph, 0, {1, 0}, chart::manualscale::MinMax));
    WriteImpedanceLimits(dblKeptMaxY, dblKeptMinY);
    ShowImpedanceLimits();
    EnableImpedanceLimits(true);
    document->SetModified();
    document->RemoveStoredZooms(0);
}

void frmOptions::optManScaleAmp_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    // WriteAmplitudeLimits refreshes the boxes itself, so no ShowAmplitudeLimits call is needed
    // here, unlike the impedance handler.
    Keep(AxisLimits::SwitchScale(*document->sgGraph, 0, {1, 0}, chart::manualscale::MinMax));
    EnableAmplitudeLimits(true);
    WriteAmplitudeLimits(dblKeptMaxY, dblKeptMinY);
    document->SetModified();
    document->RemoveStoredZooms(0);
}

// ---- writing the limits ----

bool frmOptions::WriteImpedanceLimits(std::optional<double> upper, std::optional<double> lower)
{
    frmDocument* document = Document();
    if (!document)
        return false;
    chart::SciGraph& chart = *document->sgGraph;
    // Taking the reciprocal reverses the order, so axis 1's minimum comes from the upper
    // impedance. Example: upper 1000 and lower 10 give axis 0 the range 10 to 1000 and axis 1 the
    // range 0.001 to 0.1. A nullopt side stays nullopt and is left unchanged on both axes.
    const auto reciprocal = [](std::optional<double> v) { return v ? std::optional<double>(1 / *v) : std::nullopt; };
    // If the write is refused, the boxes are reset to the chart's current limits so they do not
    // keep rejected text.
    if (!AxisLimits::WriteY(chart, {{1, reciprocal(upper), reciprocal(lower)}, {0, lower, upper}})) {
        ShowImpedanceLimits();
        return false;
    }
    // The boxes are filled from what axis 0 actually stored, read back, and only for the sides
    // that were given.
    const AxisLimits::Range written = AxisLimits::ManualY(chart, 0);
    if (upper)
        txtLimits[0]->setText(AxisLimits::SignKeeping(written.max));
    if (lower)
        txtLimits[1]->setText(AxisLimits::SignKeeping(written.min));
    ShowFullView(*document);
    return true;
}

bool frmOptions::WriteAdmittanceLimits(std::optional<double> upper, std::optional<double> lower)
{
    frmDocument* document = Document();
    if (!document)
        return false;
    const auto reciprocal = [](std::optional<double> v) { return v ? std::optional<double>(1 / *v) : std::nullopt; };
    // The mirror of WriteImpedanceLimits: here the typed values are axis 1's own limits, and axis
    // 0 gets the reversed reciprocals. The boxes then show the typed values rather than values
    // read back.
    if (!AxisLimits::WriteY(*document->sgGraph, {{1, lower, upper}, {0, reciprocal(upper), reciprocal(lower)}})) {
        ShowImpedanceLimits();
        return false;
    }
    if (upper)
        txtLimits[0]->setText(AxisLimits::Plain(*upper));
    if (lower)
        txtLimits[1]->setText(AxisLimits::Plain(*lower));
    ShowFullView(*document);
    return true;
}

void frmOptions::SetImpedanceLimit(int Index, double dblValue)
{
    if (Index == 0)
        WriteImpedanceLimits(dblValue, std::nullopt);
    else
        WriteImpedanceLimits(std::nullopt, dblValue);
}

void frmOptions::SetAdmittanceLimit(int Index, double dblValue)
{
    if (Index == 0)
        WriteAdmittanceLimits(dblValue, std::nullopt);
    else
        WriteAdmittanceLimits(std::nullopt, dblValue);
}

void frmOptions::ApplyTypedImpedanceLimit(int Index)
{
    frmDocument* document = Document();
    if (!document)
        return;
    const InstrumentState& instrument = DeviceModule::state();
    double value = TypedValue::Number(txtLimits[Index]->text());
    const bool upper = Index == 0;
    bool written = false;
    // In the alternate view the box holds an admittance. A typed 0 takes the instrument's limit
    // converted to admittance. Example: a minimum impedance of 0.1 gives an upper admittance of
    // 10.
    if (document->gbfAltSubset) {
        // 0 stands for the instrument's own limit of that side.
        if (value == 0)
            value = upper ? 1 / instrument.dblMinImpedance : 1 / instrument.dblMaxImpedance;
        written = upper ? WriteAdmittanceLimits(value, std::nullopt) : WriteAdmittanceLimits(std::nullopt, value);
    } else {
        if (value == 0)
            value = upper ? instrument.dblMaxImpedance : instrument.dblMinImpedance;
        written = upper ? WriteImpedanceLimits(value, std::nullopt) : WriteImpedanceLimits(std::nullopt, value);
    }
    // Redraw and modified are set only after a successful write, and only while a document is
    // still open.
    if (written && (document = Document())) {
        document->sgGraph->setSGactions(ChartAction::Redraw);
        document->SetModified();
    }
}

void frmOptions::cmdSetLimit_Click(int Index)
{
    if (Document())
        ApplyTypedImpedanceLimit(Index);
}

void frmOptions::txtLimits_KeyPress(int Index, int& KeyAscii)
{
    // Enter is swallowed, applies the box, and moves focus to the other box: 1 - Index maps 0 to 1
    // and 1 to 0.
    if (KeyAscii == OptionKeys::Enter) {
        KeyAscii = 0;
        cmdSetLimit_Click(Index);
        if (isLoaded())
            txtLimits[1 - Index]->setFocus();
        return;
    }
    frmDocument* document = Document();
    if (!document) {
        // Without a document every key is dropped.
        KeyAscii = 0;
        return;
    }
    // The filter returns the key to keep, possibly replaced, or 0 to drop it.
    KeyAscii = (document->gbfAltSubset ? kAdmittanceKeys : kImpedanceKeys)(KeyAscii);
}

void frmOptions::cmdDefaultImpedanceAxisDisplayLimits_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    const InstrumentState& instrument = DeviceModule::state();
    chart::SciGraph& chart = *document->sgGraph;
    // The instrument's impedance range becomes axis 0's limits, and its reversed reciprocals
    // become axis 1's. Example: 0.1 to 1e6 ohms gives 1e-6 to 10 on axis 1.
    if (!AxisLimits::WriteY(chart, {{1, 1 / instrument.dblMaxImpedance, 1 / instrument.dblMinImpedance},
                                    {0, instrument.dblMinImpedance, instrument.dblMaxImpedance}}))
        return;
    document->RemoveStoredZooms(0);
    chart.setSGactions(ChartAction::FullView);
    ShowImpedanceLimits();
    document->SetModified();
}

void frmOptions::cmdSetImpedanceDisplayLimitsToZoom_Click()
{
    frmDocument* document = ReadyDocument();
    if (!document || bfZoomExtentsAtLoad)
        return;
    chart::SciGraph& chart = *document->sgGraph;
    chart.setWorkingAxis(0);
    // On a logarithmic axis the zoom limits at load are base-10 exponents, so pow restores values.
    // Example: Y = 3 gives U = 1000.
    const bool logarithmic = chart.YAxisScaleControl() == chart::scale::Logarithmic;
    const double Y = ZoomLimitsAtLoad_.dblZoomMaxY, y = ZoomLimitsAtLoad_.dblZoomMinY;
    const double U = logarithmic ? std::pow(10.0, Y) : Y;
    const double L = logarithmic ? std::pow(10.0, y) : y;
    // The zoom is in the units of the view the document showed at opening.
    const bool written = bfAltSubsetAtLoad ? AxisLimits::WriteY(chart, {{0, 1 / U, 1 / L}, {1, L, U}})
                                           : AxisLimits::WriteY(chart, {{0, L, U}, {1, 1 / U, 1 / L}});
    if (!written)
        return;
    ShowImpedanceLimits();
    document->RemoveStoredZooms(0);
    chart.setSGactions(ChartAction::FullView);
    document->SetModified();
}

// ---- amplitude ----

bool frmOptions::WriteAmplitudeLimits(std::optional<double> upper, std::optional<double> lower)
{
    frmDocument* document = Document();
    if (!document)
        return false;
    // Whole decibels, as 16-bit numbers.
    const auto whole = [](std::optional<double> v) -> std::optional<double> {
        if (!v)
            return std::nullopt;
        const auto decibels = r41::toInt16(*v);
        return decibels ? std::optional<double>(*decibels) : std::optional<double>(NAN);
    };
    upper = whole(upper);
    lower = whole(lower);
    // The loss axis is the negated gain, and negation reverses the order. Example: gain upper 10
    // and lower -40 give axis 1 the range -10 to 40.
    const auto negated = [](std::optional<double> v) { return v ? std::optional<double>(-*v) : std::nullopt; };
    if (!AxisLimits::WriteY(*document->sgGraph, {{1, negated(upper), negated(lower)}, {0, lower, upper}})) {
        ShowAmplitudeLimits();
        return false;
    }
    // The boxes are refreshed after success too, so they show the values as converted to whole
    // numbers.
    ShowAmplitudeLimits();
    ShowFullView(*document);
    return true;
}

void frmOptions::SetAmplitudeUpper(double value)
{
    WriteAmplitudeLimits(value, std::nullopt);
}

void frmOptions::SetAmplitudeLower(double value)
{
    WriteAmplitudeLimits(std::nullopt, value);
}

void frmOptions::SetAmplitudeFromBox(QLineEdit* box, bool upper)
{
    frmDocument* document = Document();
    if (!document)
        return;
    const InstrumentState& instrument = DeviceModule::state();
    // On failure the box is overwritten with the instrument's limit for that side before the
    // write.
    std::optional<std::int16_t> typed = r41::textToInt16(box->text().toStdString());
    if (!typed) {
        // What does not read as whole decibels takes the instrument's limit.
        const double limit = upper ? instrument.dblMaxAmplitude : instrument.dblMinAmplitude;
        box->setText(AxisLimits::SignKeeping(limit));
        typed = r41::toInt16(limit);
    }
    const double value = typed ? *typed : NAN;
    // In the gain view the typed value goes through WriteAmplitudeLimits and is written to both
    // axes.
    if (!document->gbfAltSubset) {
        WriteAmplitudeLimits(upper ? std::optional<double>(value) : std::nullopt,
                             upper ? std::nullopt : std::optional<double>(value));
        return;
    }
    // The loss view: the box holds a loss, axis 1's own limit.
    const std::optional<double> loss = value;
    const std::optional<double> gain = -value;
    // Only the side of the box is written. Example: an upper loss of 40 sets axis 1's maximum to
    // 40 and axis 0's minimum to -40. On success the boxes are not refreshed here.
    const bool written = upper ? AxisLimits::WriteY(*document->sgGraph, {{1, std::nullopt, loss}, {0, gain, std::nullopt}})
                               : AxisLimits::WriteY(*document->sgGraph, {{1, loss, std::nullopt}, {0, std::nullopt, gain}});
    if (!written) {
        ShowAmplitudeLimits();
        return;
    }
    ShowFullView(*document);
}

void frmOptions::cmdAmpSetUpper_Click()
{
    SetAmplitudeFromBox(txtAmpUpper.get(), true);
}

void frmOptions::cmdAmpSetLower_Click()
{
    SetAmplitudeFromBox(txtAmpLower.get(), false);
}

void frmOptions::txtAmpUpper_KeyPress(int& KeyAscii)
{
    // Enter applies the upper box and moves focus to the lower one. All other keys go through the
    // decibel filter.
    if (KeyAscii == OptionKeys::Enter) {
        KeyAscii = 0;
        cmdAmpSetUpper_Click();
        if (isLoaded())
            txtAmpLower->setFocus();
        return;
    }
    KeyAscii = kDecibelKeys(KeyAscii);
}

void frmOptions::txtAmpLower_KeyPress(int& KeyAscii)
{
    // Enter applies the lower box and moves focus back to the upper one.
    if (KeyAscii == OptionKeys::Enter) {
        KeyAscii = 0;
        cmdAmpSetLower_Click();
        if (isLoaded())
            txtAmpUpper->setFocus();
        return;
    }
    KeyAscii = kDecibelKeys(KeyAscii);
}

void frmOptions::cmdDefaultAmplitude_Click()
{
    if (!ReadyDocument())
        return;
    const InstrumentState& instrument = DeviceModule::state();
    // The instrument's amplitude range is passed as gain limits, so the loss axis gets their
    // negations.
    WriteAmplitudeLimits(instrument.dblMaxAmplitude, instrument.dblMinAmplitude);
}

void frmOptions::cmdSetAmpLimitsToZoom_Click()
{
    if (!ReadyDocument() || bfZoomExtentsAtLoad)
        return;
    const double Y = ZoomLimitsAtLoad_.dblZoomMaxY, y = ZoomLimitsAtLoad_.dblZoomMinY;
    // A loss zoom turns round into gain limits.
    if (bfAltSubsetAtLoad)
        WriteAmplitudeLimits(-y, -Y);
    else
        WriteAmplitudeLimits(Y, y);
}
