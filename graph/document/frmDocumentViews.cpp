// Chart set-up and views: the look of a new document's chart, its four Y axes,
// the custom pop-up menu, and the alternate, phase, secondary-axis and scale views.
#include "frmDocument.h"

#include "MainModuleGlobals.h"
#include "instrument/DeviceModule.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"

using namespace PenSubsetGroup;

namespace {

// kWhite is used for the graph background and the desk; kGraticule is the tick colour that
// graphSetDefaultApperance sets.
constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kGraticule = 14737632;

// Reads a value from the application settings, with the fallback used when the key is absent.
std::string appSetting(const char* section, const char* key, const char* fallback)
{
    return MainModule::AppSettings().get(section, key, fallback);
}

// Reads from the running-title settings store; in this file only the impedance phase view and
// X-scale preference come from it.
std::string runningTitleSetting(const char* section, const char* key, const char* fallback)
{
    return MainModule::RunningTitleSettings().get(section, key, fallback);
}

// Booleans in the settings are "True" or "False"; a number counts as its value.
bool settingTrue(const std::string& text)
{
    // The text is trimmed and compared without regard to case, so " true " counts as true; any
    // other text goes through r41::val and counts as true when that value is non-zero.
    const QString value = QString::fromStdString(text).trimmed();
    if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return r41::val(text) != 0;
}

std::int16_t settingInt(const std::string& text)
{
    // Falls back to 0 when the number gives no int16 value.
    return r41::toInt16(r41::val(text)).value_or(0);
}

}  // namespace

// Marker type for each pen's points: the first five pens get odd types and the next five even
// ones; an index outside 0..Pens-1 gets 0.
int frmDocument::PenPointType(int pen)
{
    static constexpr int types[Pens] = {3, 5, 7, 9, 11, 2, 4, 6, 8, 10};
    return pen >= 0 && pen < Pens ? types[pen] : 0;
}

// The axis is left as the working axis, and callers rely on that: scale-control and null-value
// calls made straight after this act on the same axis.
void frmDocument::SetYAxis(int axis, const QString& label)
{
    sgGraph->setWorkingAxis(axis);
    sgGraph->setYAxisLabel(label);
}

// Control 3 puts the working axis into manual scaling before the limits are set; the axis stays
// the working axis afterwards.
void frmDocument::SetManualY(int axis, double minimum, double maximum)
{
    sgGraph->setWorkingAxis(axis);
    sgGraph->setManualScaleControlY(3);
    sgGraph->setManualMinY(minimum);
    sgGraph->setManualMaxY(maximum);
}

// Control 0 is the value used here to hand the axis back to automatic scaling.
void frmDocument::SetAutoY(int axis)
{
    sgGraph->setWorkingAxis(axis);
    sgGraph->setManualScaleControlY(0);
}

// MainLabel is the axis 0 label for the normal view; AlternateLabel below is the axis 1 label for
// the alternate view. The default branch covers reactance and any other type.
QString frmDocument::MainLabel() const
{
    switch (pgiTestType) {
    case TestType::Amplitude:
        return AxisLabel::AmplitudeGain;
    case TestType::Impedance:
        return AxisLabel::Impedance;
    default:
        return AxisLabel::Reactance;
    }
}

QString frmDocument::AlternateLabel() const
{
    switch (pgiTestType) {
    case TestType::Amplitude:
        return AxisLabel::AmplitudeLoss;
    case TestType::Impedance:
        return AxisLabel::Admittance;
    default:
        return AxisLabel::Susceptance;
    }
}

// Sets up a new chart for the current pgiTestType, so graphConfigureTestType must run first. It
// sets colours and fonts, gives the X axis the instrument's full frequency range, styles the four
// subsets of each pen, and gives the Y axes their labels and ranges. It then writes the stamp,
// prepares the tables and resets the view to normal (gbfAltSubset false).
void frmDocument::graphSetDefaultApperance()
{
    chart::SciGraph& chart = *sgGraph;
    const InstrumentState& instrument = DeviceModule::state();

    chart.setGraphBackColor(kWhite);
    chart.setDeskColor(kWhite);
    chart.setViewingStyle(0);
    chart.setShowLegend(true);
    chart.setLegendLocation(0);
    chart.setLegendStyle(0);

    const QString font = QString::fromStdString(appSetting("Preferences", "DefaultFont", "Tahoma"));
    chart.setMainTitleFont(font);
    chart.setSubTitleFont(font);
    chart.setLabelFont(font);
    chart.setFontSize(1);
    chart.setFontSizeGlobalCntl(1);

    chart.setXAxisLabel(AxisLabel::Frequency);
    chart.setManualScaleControlX(3);
    chart.setManualMinX(instrument.dblMinFrequency);
    chart.setManualMaxX(instrument.dblMaxFrequency);
    // testExtents_ starts as the instrument's full range, the same range as the manual X limits.
    testExtents_ = {instrument.dblMinFrequency, instrument.dblMaxFrequency};
    chart.setTickColor(kGraticule);
    // X scale control 1 is linear and 2 is logarithmic; ViewFrequencyRange depends on that meaning
    // of 2.
    chart.setXAxisScaleControl(frequencyLinear_ ? 1 : 2);

    chart.setPoints(Points);
    chart.setSubsets(Subsets);

    // Each pen owns four subsets at the four offsets, and all four share the pen's colour, plain
    // line and marker. Only the main and alternate subsets appear in the legend; the phase subsets
    // get -1 to keep them out of it.
    for (int p = 0; p < Pens; ++p) {
        for (int offset : {MainOffset, AltOffset, HalfPhaseOffset, FullPhaseOffset}) {
            chart.setSubsetColors(p + offset, MainModule::glPenColour[static_cast<size_t>(p)]);
            chart.setSubsetLineTypes(p + offset, ChartCode::LinePlain);
            chart.setSubsetPointTypes(p + offset, PenPointType(p));
        }
        chart.setLegendSubsets(p, p);
        chart.setLegendSubsets(p + AltOffset, p + AltOffset);
        chart.setLegendSubsets(p + HalfPhaseOffset, -1);
        chart.setLegendSubsets(p + FullPhaseOffset, -1);
    }

    // For amplitude and impedance, axis 2 is the half-cycle phase axis (-180 to 0) and axis 3 is
    // the full-cycle one (-180 to 180). For reactance, axis 3 carries resistance and axis 2
    // conductance.
    const bool phaseKind = pgiTestType == TestType::Amplitude || pgiTestType == TestType::Impedance;
    if (phaseKind) {
        SetYAxis(2, AxisLabel::Phase);
        SetManualY(2, -180, 0);
        SetYAxis(3, AxisLabel::Phase);
        SetManualY(3, -180, 180);
    } else {
        SetYAxis(3, AxisLabel::Resistance);
        SetManualY(3, instrument.dblDefaultMinResistance, instrument.dblDefaultMaxResistance);
        SetYAxis(2, AxisLabel::Conductance);
        SetManualY(2, instrument.dblDefaultMinConductance, instrument.dblDefaultMaxConductance);
    }
    // Sets NoDataValue as the empty-point value on both secondary axes.
    for (int axis : {2, 3}) {
        chart.setWorkingAxis(axis);
        chart.setNullDataValueY(NoDataValue);
    }

    // The order matters: SetYAxis makes the axis the working one first, so the scale control and
    // null value that follow apply to it.
    const auto setAxis = [&](int axis, const QString& label, int scale, double minimum, double maximum) {
        SetYAxis(axis, label);
        chart.setYAxisScaleControl(scale);
        chart.setNullDataValueY(NoDataValue);
        SetManualY(axis, minimum, maximum);
    };
    if (pgiTestType == TestType::Impedance) {
        setAxis(0, AxisLabel::Impedance, 2, instrument.dblMinImpedance, instrument.dblMaxImpedance);
        // The admittance axis spans the reciprocals of the impedance range: impedance 10 to 1e6
        // gives admittance 1e-6 to 0.1. Both axes use scale control 2.
        setAxis(1, AxisLabel::Unused, 2, 1 / instrument.dblMaxImpedance, 1 / instrument.dblMinImpedance);
    } else if (pgiTestType == TestType::Amplitude) {
        setAxis(0, AxisLabel::AmplitudeGain, 1, instrument.dblMinAmplitude, instrument.dblMaxAmplitude);
        setAxis(1, AxisLabel::Unused, 1, instrument.dblMinAmplitude, instrument.dblMaxAmplitude);
    } else {
        // For reactance, axes 3 and 2 are set again here; axis 2 ends with the Unused label,
        // replacing the Conductance label set above.
        setAxis(0, AxisLabel::Reactance, 1, instrument.dblDefaultMinReactance, instrument.dblDefaultMaxReactance);
        setAxis(3, AxisLabel::Resistance, 1, instrument.dblDefaultMinResistance,
                instrument.dblDefaultMaxResistance);
        setAxis(2, AxisLabel::Unused, 1, instrument.dblDefaultMinConductance, instrument.dblDefaultMaxConductance);
        setAxis(1, AxisLabel::Unused, 1, instrument.dblDefaultMinSusceptance,
                instrument.dblDefaultMaxSusceptance);
    }
    // The working axis goes back to 0, so later calls that act on a single axis reach the main
    // axis.
    chart.setWorkingAxis(0);

    chart.setTXAxisLabel(SetVersion());

    // The info table is always set to 1 row by 2 columns. The version table is set up only when it
    // does not already have 2 columns, so an existing version entry survives. The mask table is
    // emptied.
    chart.setWorkingTable(ChartTable::InfoTable);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setWorkingTable(ChartTable::VersionTable);
    if (chart.TAColumns() != 2) {
        chart.setTARows(1);
        chart.setTAColumns(2);
        chart.setTAText(0, 0, QStringLiteral("1"));
    }
    chart.setWorkingTable(ChartTable::MaskTable);
    chart.setTARows(1);
    chart.setTAColumns(2);
    chart.setTAText(0, 0, QString());
    chart.setTAText(0, 1, QString());
    gbfAltSubset = false;
}

void frmDocument::graphResetData()
{
    // The placeholder "Title" is what fileSave and fileSavePlot treat as an untitled chart.
    sgGraph->setMainTitle(QStringLiteral("Title"));
    sgGraph->setSubTitle(QString());
    for (int p = 0; p < Pens; ++p) {
        graphResetPenName(static_cast<std::int16_t>(p));
        graphEraseLine(static_cast<std::int16_t>(p));
    }
}

void frmDocument::graphUpdateStyle()
{
    // All four Y axes get the same list of unit prefixes, separated by spaces.
    for (int axis : {3, 2, 1, 0}) {
        sgGraph->setWorkingAxis(axis);
        sgGraph->setUnitPrefixes(QStringLiteral("p n u m k M G T "));
    }
}

void frmDocument::graphSetTickColour(std::int32_t lColour)
{
    sgGraph->setTickColor(lColour);
    // A redraw makes the new tick colour show at once.
    sgGraph->setSGactions(ChartAction::Redraw);
}

void frmDocument::graphConfigureTestType(std::int16_t TestType)
{
    // Only stores the type; graphSetDefaultApperance, graphSetDefaultView and BuildCustomMenu
    // branch on it, so it takes effect on their next call.
    pgiTestType = TestType;
}

// Applies the saved view preferences for the test type. The view calls mark the document modified,
// so the menu is rebuilt to match and the mark is cleared at the end.
void frmDocument::graphSetDefaultView()
{
    const InstrumentState& instrument = DeviceModule::state();
    if (pgiTestType == TestType::Impedance) {
        // Impedance reads the phase view and X scale from the running-title settings but
        // DisplayLimits from the application settings; the phase default of 2 is the full-cycle
        // view.
        graphSetPhase(settingInt(runningTitleSetting("ImpedanceAdmittance", "PhaseGraph", "2")));
        graphSetFrequecyLinear(settingTrue(runningTitleSetting("ImpedanceAdmittance", "AxisScaleLin", "False")));
        graphUpdateDisplayedPens();
        const std::string limits = appSetting("ImpedanceAdmittance", "DisplayLimits", "Manual");
        // These comparisons are exact and case-sensitive, unlike settingTrue, so a value other
        // than "Auto" or "Manual" leaves both axes as they are; the amplitude "True"/"False" test
        // below works the same way.
        if (limits == "Auto") {
            SetAutoY(1);
            SetAutoY(0);
        } else if (limits == "Manual") {
            SetManualY(1, 1 / instrument.dblMaxImpedance, 1 / instrument.dblMinImpedance);
            SetManualY(0, instrument.dblMinImpedance, instrument.dblMaxImpedance);
        }
    } else if (pgiTestType == TestType::Amplitude) {
        graphSetPhase(settingInt(appSetting("Amplitude", "PhaseGraph", "2")));
        graphSetFrequecyLinear(settingTrue(appSetting("Amplitude", "AxisScaleLin", "False")));
        graphUpdateDisplayedPens();
        const std::string automatic = appSetting("Amplitude", "AxisScaleAuto", "False");
        if (automatic == "True") {
            SetAutoY(1);
            SetAutoY(0);
        } else if (automatic == "False") {
            // Both axes are put into manual scaling with 0..0 limits, and graphSetAmpScale then
            // writes the real limits; a limit that does not fit an int16 becomes 0.
            SetManualY(1, 0, 0);
            SetManualY(0, 0, 0);
            graphSetAmpScale(r41::toInt16(instrument.dblMaxAmplitude).value_or(0),
                             r41::toInt16(instrument.dblMinAmplitude).value_or(0));
        }
    } else {
        // Reactance: the X axis is logarithmic unless optXFreqLog is false. optImpedance chooses
        // resistance with the normal view, otherwise conductance with the alternate view.
        graphSetFrequecyLinear(!settingTrue(appSetting("XRGB", "optXFreqLog", "True")));
        if (settingTrue(appSetting("XRGB", "optImpedance", "False"))) {
            graphSetAlternateView(false);
            graphSetRG(1);
        } else {
            graphSetAlternateView(true);
            graphSetRG(2);
        }
        if (settingTrue(appSetting("XRGB", "optReactAuto", "True"))) {
            SetAutoY(1);
            SetAutoY(0);
        } else {
            SetManualY(0, instrument.dblDefaultMinReactance, instrument.dblDefaultMaxReactance);
            SetManualY(1, instrument.dblDefaultMinSusceptance, instrument.dblDefaultMaxSusceptance);
        }
        if (settingTrue(appSetting("XRGB", "optResAuto", "True"))) {
            SetAutoY(3);
            SetAutoY(2);
        } else {
            SetManualY(3, instrument.dblDefaultMinResistance, instrument.dblDefaultMaxResistance);
            // SetManualY left axis 3 as the working axis, so this call makes axis 3 linear; the
            // second one does the same for axis 2.
            sgGraph->setYAxisScaleControl(1);
            SetManualY(2, instrument.dblDefaultMinConductance, instrument.dblDefaultMaxConductance);
            sgGraph->setYAxisScaleControl(1);
        }
        sgGraph->setWorkingAxis(0);
    }
    BuildCustomMenu();
    gbfModified = false;
}

// What every view change ends with: axis 0, the drawn subsets, an empty zoom
// history, the full view and the modified mark.
void frmDocument::FinishViewChange()
{
    sgGraph->setWorkingAxis(0);
    graphUpdateDisplayedPens();
    RemoveStoredZooms(0);
    sgGraph->setSGactions(ChartAction::FullView);
    SetModified();
}

// In the alternate view, axis 1 gets the alternate label and axis 0 goes unused; in the normal
// view it is the other way round. View menu entries 1 and 2 are ticked to match.
void frmDocument::graphSetAlternateView(bool bfAlternate)
{
    gbfAltSubset = bfAlternate;
    SetYAxis(1, bfAlternate ? AlternateLabel() : AxisLabel::Unused);
    SetYAxis(0, bfAlternate ? AxisLabel::Unused : MainLabel());
    sgGraph->setCustomMenuState(GraphMenuItem::ViewMenu, 2, bfAlternate ? 1 : 0);
    sgGraph->setCustomMenuState(GraphMenuItem::ViewMenu, 1, bfAlternate ? 0 : 1);
    FinishViewChange();
}

// View 0 hides both phase axes, 1 shows the half-cycle axis 2, and 2 shows the full-cycle axis 3;
// any other value only stores PhaseView_. The impedance menu "Phase|360|Off" has two entries, so
// its third entry is never touched, and views 1 and 2 both tick "360". Amplitude ticks 180, 360 or
// Off.
void frmDocument::graphSetPhase(std::int16_t View)
{
    PhaseView_ = View;
    const bool impedance = pgiTestType == TestType::Impedance;
    const auto ticks = [&](int e1, int e2, int e3) {
        sgGraph->setCustomMenuState(GraphMenuItem::PhaseMenu, 1, e1);
        sgGraph->setCustomMenuState(GraphMenuItem::PhaseMenu, 2, e2);
        if (!impedance)
            sgGraph->setCustomMenuState(GraphMenuItem::PhaseMenu, 3, e3);
    };
    switch (View) {
    case 0:
        SetYAxis(3, AxisLabel::Unused);
        SetYAxis(2, AxisLabel::Unused);
        impedance ? ticks(0, 1, 0) : ticks(0, 0, 1);
        break;
    case 1:
        SetYAxis(3, AxisLabel::Unused);
        SetYAxis(2, AxisLabel::Phase);
        impedance ? ticks(1, 0, 0) : ticks(1, 0, 0);
        break;
    case 2:
        SetYAxis(3, AxisLabel::Phase);
        SetYAxis(2, AxisLabel::Unused);
        impedance ? ticks(1, 0, 0) : ticks(0, 1, 0);
        break;
    default:
        break;
    }
    FinishViewChange();
}

// Reactance secondary axis: 0 is off, 1 is resistance on axis 3 with the normal view, and 2 is
// conductance on axis 2 with the alternate view. Views 1 and 2 call graphSetAlternateView, which
// runs FinishViewChange itself before the one below.
void frmDocument::graphSetRG(std::int16_t View)
{
    giDisplayRG = View;
    const auto ticks = [&](int e1, int e2, int e3) {
        sgGraph->setCustomMenuState(GraphMenuItem::PhaseMenu, 1, e1);
        sgGraph->setCustomMenuState(GraphMenuItem::PhaseMenu, 2, e2);
        sgGraph->setCustomMenuState(GraphMenuItem::PhaseMenu, 3, e3);
    };
    switch (View) {
    case 0:
        SetYAxis(3, AxisLabel::Unused);
        SetYAxis(2, AxisLabel::Unused);
        ticks(0, 0, 1);
        break;
    case 1:
        SetYAxis(3, AxisLabel::Resistance);
        SetYAxis(2, AxisLabel::Unused);
        ticks(1, 0, 0);
        graphSetAlternateView(false);
        break;
    case 2:
        SetYAxis(3, AxisLabel::Unused);
        SetYAxis(2, AxisLabel::Conductance);
        ticks(0, 1, 0);
        graphSetAlternateView(true);
        break;
    default:
        break;
    }
    FinishViewChange();
}

// Axis 1 is the negated mirror of axis 0: gain limits 0..40 give loss limits -40..0. Only the
// limits change; the caller must already have put both axes into manual scaling.
void frmDocument::graphSetAmpScale(std::int16_t iMax, std::int16_t iMin)
{
    sgGraph->setWorkingAxis(1);
    sgGraph->setManualMaxY(-iMin);
    sgGraph->setManualMinY(-iMax);
    sgGraph->setWorkingAxis(0);
    sgGraph->setManualMaxY(iMax);
    sgGraph->setManualMinY(iMin);
    SetModified();
}

void frmDocument::graphSetFrequecyLinear(bool bfXLin)
{
    frequencyLinear_ = bfXLin;
    sgGraph->setXAxisScaleControl(bfXLin ? 1 : 2);
    // The zoom history is cleared because stored X zoom values are in the old scale's units; on
    // the log scale they are exponents (see ViewFrequencyRange).
    RemoveStoredZooms(0);
    sgGraph->setSGactions(ChartAction::FullView);
    SetModified();
}

void frmDocument::ImpedanceLinear(bool bfLinear)
{
    // Axes 1 and 0 always switch together: 1 is linear and 2 is logarithmic.
    for (int axis : {1, 0}) {
        sgGraph->setWorkingAxis(axis);
        sgGraph->setYAxisScaleControl(bfLinear ? 1 : 2);
    }
    sgGraph->setSGactions(ChartAction::Redraw);
    SetModified();
}

// A hidden pen has all four of its subsets removed. For any other pen, the main or the alternate
// subset is drawn according to gbfAltSubset, and the two phase subsets follow PhaseView_ or
// giDisplayRG. Each subset is drawn with its own index or removed with -1.
void frmDocument::graphUpdateDisplayedPens()
{
    chart::SciGraph& chart = *sgGraph;
    const auto draw = [&](int subset, bool on) { chart.setRandomSubsetsToGraph(subset, on ? subset : -1); };
    const bool phaseKind = pgiTestType == TestType::Amplitude || pgiTestType == TestType::Impedance;
    const int secondary = phaseKind ? PhaseView_ : giDisplayRG;
    for (int p = 0; p < Pens; ++p) {
        if (penHidden_[static_cast<size_t>(p)]) {
            for (int offset : {MainOffset, AltOffset, HalfPhaseOffset, FullPhaseOffset})
                draw(p + offset, false);
            continue;
        }
        draw(p, !gbfAltSubset);
        draw(p + AltOffset, gbfAltSubset);
        // Phase: 1 half cycle (p + 20), 2 whole cycle (p + 30); reactance: 1 R (p + 30), 2 G (p + 20).
        const bool halfDrawn = phaseKind ? secondary == 1 : secondary == 2;
        const bool fullDrawn = phaseKind ? secondary == 2 : secondary == 1;
        // View 0 makes both flags false, so both secondary subsets are removed; a view outside
        // 0..2 leaves them as they were.
        if (secondary >= 0 && secondary <= 2) {
            draw(p + HalfPhaseOffset, halfDrawn);
            draw(p + FullPhaseOffset, fullDrawn);
        }
    }
}

// Returns, in ascending order, the subset indexes that the chart state marks as drawn.
std::vector<int> frmDocument::DrawnSubsets()
{
    std::vector<int> drawn;
    const chart::ChartState& state = sgGraph->state();
    for (int subset = 0; subset < Subsets; ++subset) {
        if (state.subset[static_cast<size_t>(subset)].drawn)
            drawn.push_back(subset);
    }
    return drawn;
}

// In each text, '|' separates a submenu title from its entries. Every item is shown first and then
// hidden by type: the admittance loop and PZT analysis for amplitude, and the view menu for
// reactance. Paste, undo and redo start greyed; UpdateZoomControls enables undo and redo later.
void frmDocument::BuildCustomMenu()
{
    chart::SciGraph& chart = *sgGraph;
    using namespace GraphMenuItem;
    const QString texts[Count] = {
        QStringLiteral("Test Settings"),
        QStringLiteral("Graph View Options"),
        QStringLiteral("Add Text"),
        QStringLiteral("PZT Analysis"),
        QStringLiteral("Admittance loop"),
        pgiTestType == TestType::Amplitude ? QStringLiteral("Amplitude|Gain|Loss")
                                           : QStringLiteral("Impedance/Admittance|Impedance|Admittance"),
        pgiTestType == TestType::Amplitude   ? QStringLiteral("Phase|180|360|Off")
        : pgiTestType == TestType::Impedance ? QStringLiteral("Phase|360|Off")
                                             : QStringLiteral("Impedance/Admittance|Impedance|Admittance"),
        QStringLiteral("Mark Data Points"),
        QStringLiteral("Cut"),
        QStringLiteral("Copy"),
        QStringLiteral("Paste"),
        QStringLiteral("Zoom Extents"),
        QStringLiteral("Undo Zoom"),
        QStringLiteral("Redo Zoom"),
        QStringLiteral("Export"),
        QStringLiteral("Properties"),
    };
    for (int item = 0; item < Count; ++item) {
        chart.setCustomMenuText(item, texts[item]);
        chart.setCustomMenu(item, 0, ChartCode::MenuShown);
    }
    const bool amplitude = pgiTestType == TestType::Amplitude;
    chart.setCustomMenu(AdmittanceLoop, 0, amplitude ? ChartCode::MenuHidden : ChartCode::MenuShown);
    if (amplitude)
        chart.setCustomMenu(PztAnalysis, 0, ChartCode::MenuHidden);
    if (pgiTestType == TestType::Reactance)
        chart.setCustomMenu(ViewMenu, 0, ChartCode::MenuHidden);
    chart.setCustomMenuState(MarkDataPoints, 0, chart.MarkDataPoints() ? 1 : 0);

    // Ticks entry number "entry" out of "entries" (counted from 1) and clears the rest; a view
    // value not listed below leaves the ticks unchanged.
    const auto tick = [&](int entry, int entries) {
        for (int e = 1; e <= entries; ++e)
            chart.setCustomMenuState(PhaseMenu, e, e == entry ? 1 : 0);
    };
    if (pgiTestType == TestType::Impedance) {
        if (PhaseView_ == 0)
            tick(2, 2);
        else if (PhaseView_ == 2)
            tick(1, 2);
    } else if (amplitude) {
        if (PhaseView_ == 0)
            tick(3, 3);
        else if (PhaseView_ == 1)
            tick(1, 3);
        else if (PhaseView_ == 2)
            tick(2, 3);
    } else {
        if (giDisplayRG == 0)
            tick(3, 3);
        else if (giDisplayRG == 1)
            tick(1, 3);
        else if (giDisplayRG == 2)
            tick(2, 3);
    }
    chart.setCustomMenuState(ViewMenu, 1, gbfAltSubset ? 0 : 1);
    chart.setCustomMenuState(ViewMenu, 2, gbfAltSubset ? 1 : 0);
    chart.setCustomMenu(Paste, 0, ChartCode::MenuGreyed);
    chart.setCustomMenu(UndoZoom, 0, ChartCode::MenuGreyed);
    chart.setCustomMenu(RedoZoom, 0, ChartCode::MenuGreyed);
    focus_ = true;
    ready_ = true;
}
