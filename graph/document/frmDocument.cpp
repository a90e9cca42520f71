// The document model: pens, point entry, sweep start and end, pen locks, hide
// flags and colours.
#include "frmDocument.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QLocale>
#include <QTime>

#include <cmath>
#include <stdexcept>

using namespace PenSubsetGroup;

QString PlotFileExtension(std::int16_t testType)
{
    // Reactance, None and any other value all get ".gxd".
    switch (testType) {
    case TestType::Impedance:
        return QStringLiteral(".gzd");
    case TestType::Amplitude:
        return QStringLiteral(".gad");
    default:
        return QStringLiteral(".gxd");
    }
}

namespace {

// The system's long time format without the time-zone field that Qt's long
// format carries ("HH:mm:ss t" -> "HH:mm:ss", "h:mm:ss AP t" -> "h:mm:ss AP").
QString TimeFormatWithoutZone()
{
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    // Letters between single quotes are literal text, so a "t" there is kept, and the quote marks
    // are copied as they are.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        kept += c;
    }
    // simplified removes the blank that a dropped "t" leaves behind, as in "HH:mm:ss t" becoming
    // "HH:mm:ss".
    return kept.simplified();
}

// The current time of day as the system writes it.
QString TimeOfDayText()
{
    return QLocale::system().toString(QTime::currentTime(), TimeFormatWithoutZone());
}

}  // namespace

frmDocument::frmDocument() : forms::Form(QStringLiteral("frmDocument"))
{
    setBackColor(Qt::white);  // the window behind the chart, like the chart's own background
}

frmMain& frmDocument::Main() const
{
    return *MainModule::gfrmMain;
}

QString frmDocument::DefaultPenName(int pen)
{
    // Pen index 0 gives "Pen 1"; SetPlotting compares labels against this name to decide whether
    // to rename a pen.
    return QStringLiteral("Pen ") + QString::fromStdString(r41::signedNumberText(pen + 1));
}

void frmDocument::FillEraseBuffer()
{
    // graphEraseLine copies this buffer over a subset's Y data, so an erased subset holds
    // NoDataValue at every point.
    EraseBuffer_.fill(NoDataValue);
}

void frmDocument::SetModified()
{
    gbfModified = true;
}

// ---- point entry ----

void frmDocument::StorePointXY(int subset, int point, double x, double y)
{
    // Both values are narrowed to float before they reach the chart.
    sgGraph->setXData(subset, point, static_cast<float>(x));
    sgGraph->setYData(subset, point, static_cast<float>(y));
}

// One amplitude or impedance point of a pen: the value, its alternative form
// and the two phase forms. A failing write leaves that value and goes on with
// the next.
void frmDocument::StoreSweepPoint(int pen, int point, double dblFreq, double value, double altValue,
                                  double dblPhase, double dblSign)
{
    const auto store = [&](int subset, double y) {
        try {
            StorePointXY(subset, point, dblFreq, y);
        } catch (const std::exception&) {
        }
    };
    // For example pen 3 writes subsets 3, 13, 23 and 33; the half-phase subset gets the negated
    // phase and the full-phase subset gets the phase times dblSign.
    store(pen, value);
    store(pen + AltOffset, altValue);
    store(pen + HalfPhaseOffset, -dblPhase);
    store(pen + FullPhaseOffset, dblPhase * dblSign);
}

// One reactance point of a pen; a failing write ends the point and goes back
// to the caller.
void frmDocument::StoreReactancePoint(int pen, int point, double dblFreq, double dblReac, double dblRes,
                                      double dblSusc, double dblCond)
{
    // Resistance goes to p + 30 and conductance to p + 20, the slots that LineDataText calls
    // phaseOrR and negPhaseOrG. A throw after the first write leaves the later subsets of this
    // point unchanged.
    StorePointXY(pen, point, dblFreq, dblReac);
    StorePointXY(pen + AltOffset, point, dblFreq, dblSusc);
    StorePointXY(pen + FullPhaseOffset, point, dblFreq, dblRes);
    StorePointXY(pen + HalfPhaseOffset, point, dblFreq, dblCond);
}

// The first point of a sweep, or of a converted paste, on a hidden pen shows
// the pen again.
void frmDocument::ShowPenAfterEntry(int pen)
{
    // UpdatePenHide is called only for a hidden pen, so a visible pen causes no redraw and no
    // modified flag here.
    if (penHidden_[static_cast<size_t>(pen)])
        UpdatePenHide(static_cast<std::int16_t>(pen), false);
}

void frmDocument::RefuseWrongData()
{
    // This is the same device reply as the out-of-range case in AddAmplitudePoint, but the device
    // input is purged first.
    Main().Device().ReadPurge();
    Main().Device().WriteString("y\r");
    forms::the<frmTesmerMessage>().message(&Main(), QStringLiteral("Wrong type of data for graph"), 16,
                                           QStringLiteral("Add Point Error"));
}

void frmDocument::AddAmplitudePoint(double dblFreq, double dblAmp, double dblPhase, double dblSign,
                                    std::int32_t lPoint)
{
    // Amplitude checks the point range before the document kind, so a point out of range is
    // reported even on a document of another kind. The impedance and reactance paths check the
    // kind first and drop such points without a message.
    if (lPoint < 0 || lPoint >= Points) {
        Main().Device().WriteString("y\r");
        forms::the<frmTesmerMessage>().message(&Main(), QStringLiteral("Too many points!"), 16,
                                               QStringLiteral("Add Point Error"));
        return;
    }
    if (pgiTestType != TestType::Amplitude) {
        RefuseWrongData();
        return;
    }
    // The alternate value is the negated amplitude, so a gain of 6 dB is stored as a loss of -6.
    StoreSweepPoint(gCurrentPen, lPoint, dblFreq, dblAmp, -dblAmp, dblPhase, dblSign);
    ShowPenAfterEntry(gCurrentPen);
}

void frmDocument::AddImpedancePoint(double dblFreq, double l_dblImp, double dblPhase, double dblSign,
                                    std::int32_t lPoint)
{
    // A reactance document converts impedance points instead of refusing them; if the conversion
    // throws, the point is dropped.
    if (pgiTestType == TestType::Reactance) {
        try {
            CalculateReactance(dblFreq, l_dblImp, dblPhase, dblSign, lPoint);
        } catch (const std::exception&) {
        }
        return;
    }
    if (pgiTestType != TestType::Impedance) {
        RefuseWrongData();
        return;
    }
    // Points outside the chart are not stored: the chart holds 1024 a pen.
    if (lPoint < 0 || lPoint >= Points)
        return;
    // The alternate value is the admittance 1/Z; for example Z = 50 ohms gives 0.02 siemens.
    StoreSweepPoint(gCurrentPen, lPoint, dblFreq, l_dblImp, 1.0 / l_dblImp, dblPhase, dblSign);
    ShowPenAfterEntry(gCurrentPen);
}

void frmDocument::CalculateReactance(double dblFreq, double dblImp, double dblPhase, double dblSign,
                                     std::int32_t lPoint)
{
    DeviceLink& device = Main().Device();
    // The phase is signed by dblSign before the device converts it.
    device.CalcSeriesXRGB(dblImp, dblPhase * dblSign);
    AddReactancePoint(dblFreq, device.dblReactance(), device.dblResistance(), device.dblSusceptance(),
                      device.dblConductance(), lPoint);
}

void frmDocument::CalculateImpedance(double dblFreq, double dblReactance, double dblResistance,
                                     std::int32_t lPoint)
{
    DeviceLink& device = Main().Device();
    device.CalcSeriesZ(dblReactance, dblResistance);
    // The sign passed is 1, so the phase angle from the device is stored as it is in the
    // full-phase subset.
    AddImpedancePoint(dblFreq, device.dblImpedance(), device.dblPhaseAngle(), 1, lPoint);
}

void frmDocument::AddReactancePoint(double dblFreq, double dblReac, double dblRes, double dblSusc, double dblCond,
                                    std::int32_t lPoint)
{
    if (pgiTestType != TestType::Reactance) {
        RefuseWrongData();
        return;
    }
    if (lPoint < 0 || lPoint >= Points)
        return;
    StoreReactancePoint(gCurrentPen, lPoint, dblFreq, dblReac, dblRes, dblSusc, dblCond);
    ShowPenAfterEntry(gCurrentPen);
}

// ---- sweep start and end ----

void frmDocument::SetPlotting()
{
    if (!MainModule::gbfTesting)
        return;
    // When the current pen is locked, a running script moves on to the next unlocked pen and plots
    // there. Otherwise, or when every pen is locked, "x\r" is written and nothing is prepared.
    if (TestCurrentPenLock()) {
        if (!(MainModule::gbfScriptRunning && SelectNextPen())) {
            Main().Device().WriteString("x\r");
            return;
        }
    }
    const int p = gCurrentPen;
    // graphEraseLine itself skips locked pens.
    graphEraseLine(gCurrentPen);
    // Only a pen that still has its default name is relabelled with the time; a legend the user
    // typed is kept.
    if (sgGraph->SubsetLabels(p) == DefaultPenName(p)) {
        const QString now = TimeOfDayText();
        sgGraph->setSubsetLabels(p, now);
        sgGraph->setSubsetLabels(p + AltOffset, now);
    }
    // Pro devices draw the pen being plotted thick; SetViewing sets it back to solid.
    if (Main().Device().IsPro()) {
        for (int offset : {MainOffset, AltOffset, HalfPhaseOffset, FullPhaseOffset})
            sgGraph->setSubsetLineTypes(p + offset, ChartCode::LineThick);
    }
    sgGraph->setVertLineAnnotationColor(0, sgGraph->SubsetColors(p));
    sgGraph->setVertLineAnnotationType(0, ChartCode::CursorShown);

    const InstrumentState& instrument = DeviceModule::state();
    const int mode = MainModule::gbfScriptRunning ? instrument.iDeviceSweepMode : instrument.iSweepMode;
    double start = instrument.dblStartFrequency;
    // Mode 1 always starts the cursor at the end frequency and mode 0 at the start frequency; any
    // other mode starts at the end only when gbfReverseSweep is set.
    if (mode == 1 || (mode != 0 && MainModule::gbfReverseSweep))
        start = instrument.dblEndFrequency;
    sgGraph->setVertLineAnnotation(0, start);
    sgGraph->setSGactions(ChartAction::Redraw);
}

void frmDocument::SetViewing()
{
    if (Main().Device().IsPro()) {
        for (int offset : {MainOffset, AltOffset, HalfPhaseOffset, FullPhaseOffset})
            sgGraph->setSubsetLineTypes(gCurrentPen + offset, ChartCode::LineSolid);
    }
    sgGraph->setVertLineAnnotationType(0, ChartCode::CursorHidden);
    sgGraph->setSGactions(ChartAction::Redraw);
    SniffClipboardData();
}

void frmDocument::SendGraphExtents()
{
    // The stored test extents are sent when a zoom is active or the instrument does not use graph
    // extents; otherwise the chart's manual X range is sent.
    if (sgGraph->ZoomActive() || !DeviceModule::state().bfGraphExtents)
        UpdateTestExtents(testExtents_[0], testExtents_[1]);
    else
        UpdateTestExtents(sgGraph->ManualMinX(), sgGraph->ManualMaxX());
}

// ---- rebuilding the model from a loaded chart ----

void frmDocument::InitialiseSettings(const QString& sCaption, const QString& sFile)
{
    chart::SciGraph& chart = *sgGraph;
    // Nothing of an earlier content stays: a reloaded file starts with an empty
    // zoom history and the test settings it carries, or none.
    RemoveStoredZooms(0);
    testSettings_ = clsTestSettings{};
    gbfAltSubset = false;
    const QString label = chart.YAxisLabel();
    // The kind comes from the primary Y label. The label "X" means the alternate view is showing,
    // so the kind is read from axis 1 instead: Admittance gives impedance, Amplitude Loss gives
    // amplitude, and anything else gives reactance. A label that matches none of these leaves
    // pgiTestType as it was.
    if (label == AxisLabel::Impedance) {
        pgiTestType = TestType::Impedance;
    } else if (label == AxisLabel::AmplitudeGain) {
        pgiTestType = TestType::Amplitude;
    } else if (label == AxisLabel::Reactance) {
        pgiTestType = TestType::Reactance;
    } else if (label == AxisLabel::Unused) {
        gbfAltSubset = true;
        chart.setWorkingAxis(1);
        const QString alternate = chart.YAxisLabel();
        if (alternate == AxisLabel::Admittance)
            pgiTestType = TestType::Impedance;
        else if (alternate == AxisLabel::AmplitudeLoss)
            pgiTestType = TestType::Amplitude;
        else
            pgiTestType = TestType::Reactance;
        // The working axis is set back to 0 after the alternate label has been read.
        chart.setWorkingAxis(0);
    }
    // A scale control of 1 means a linear frequency axis.
    frequencyLinear_ = chart.XAxisScaleControl() == 1;

    if (pgiTestType == TestType::Amplitude || pgiTestType == TestType::Impedance) {
        PhaseView_ = 0;
        chart.setWorkingAxis(2);
        // If both axes 2 and 3 carry the phase label, PhaseView_ ends up 2 because axis 3 is
        // checked last.
        if (chart.YAxisLabel() == AxisLabel::Phase)
            PhaseView_ = 1;
        chart.setWorkingAxis(3);
        if (chart.YAxisLabel() == AxisLabel::Phase)
            PhaseView_ = 2;
    } else {
        chart.setWorkingAxis(3);
        // giDisplayRG is 1 when axis 3 shows resistance and 2 otherwise.
        giDisplayRG = chart.YAxisLabel() == AxisLabel::Resistance ? 1 : 2;
    }

    // Every pen starts hidden and only the listed subsets are shown. The list ends at a 0 after
    // its first entry, because a 0 in the first entry stands for pen index 0. For example, the
    // list 12, 15, 0 in the alternate view shows pen indices 2 and 5.
    penHidden_.fill(true);
    for (int entry = 0; entry < Pens; ++entry) {
        const int v = chart.RandomSubsetsToGraph(entry);
        if (v == 0 && entry > 0)
            break;
        if (v >= 0 && v < Pens)
            penHidden_[static_cast<size_t>(v)] = false;
        else if (gbfAltSubset && v >= AltOffset && v < AltOffset + Pens)
            penHidden_[static_cast<size_t>(v - AltOffset)] = false;
    }

    BuildCustomMenu();
    setCaption(sCaption);
    gsFileName = sFile;
    gbfModified = false;
    // Processing events may unload the form, so the loaded check must follow before the chart is
    // used again.
    forms::DoEvents();
    if (!isLoaded())
        return;

    double low = chart.ZoomMinX();
    double high = chart.ZoomMaxX();
    // On a logarithmic frequency axis (scale control 2) the zoom limits are exponents; for example
    // 2 and 4 become 100 Hz and 10000 Hz.
    if (chart.XAxisLabel() == AxisLabel::Frequency && chart.XAxisScaleControl() == 2) {
        low = std::pow(10.0, low);
        high = std::pow(10.0, high);
    }
    // A zoom whose frequencies are beyond the range of a double (a damaged file)
    // counts as none: the instrument only ever gets finite frequencies.
    if (chart.ZoomActive() && std::isfinite(low) && std::isfinite(high)) {
        UpdateTestExtents(low, high);
        gbfZoomExtents = false;
    } else {
        gbfZoomExtents = true;
        UpdateTestExtents(chart.ManualMinX(), chart.ManualMaxX());
    }

    // Settings are read only when stored text 100 marks them; otherwise they keep the defaults set
    // above.
    if (chart.StoredTexts(100) == QLatin1String("Test Settings"))
        testSettings_.InitaliseFromString(chart.StoredTexts(0));
    RestorePenLocks();
    gCurrentPen = 0;
    // ready_ and gbfSendZoom are set last, once the model has been rebuilt.
    ready_ = true;
    gbfSendZoom = true;
}

// ---- pens ----

void frmDocument::graphEraseLine(std::int16_t Index)
{
    // Out-of-range and locked pens are left untouched.
    if (Index < 0 || Index >= Pens || penLocked_[static_cast<size_t>(Index)])
        return;
    for (int offset : {MainOffset, AltOffset, HalfPhaseOffset, FullPhaseOffset})
        sgGraph->SGvsetEx(chart::SGArray::YData, (Index + offset) * Points, EraseBuffer_);
    gbfModified = true;
}

void frmDocument::graphResetPenName(std::int16_t Index)
{
    sgGraph->setSubsetLabels(Index, DefaultPenName(Index));
    // The alternate subset's label is copied from the main subset's label just set, so both read
    // the same.
    sgGraph->setSubsetLabels(Index + AltOffset, sgGraph->SubsetLabels(Index));
}

std::int16_t frmDocument::GetPenLock(std::int16_t Index) const
{
    // at throws std::out_of_range for an index outside 0 to 9.
    return penLocked_.at(static_cast<size_t>(Index)) ? 1 : 0;
}

std::int16_t frmDocument::TogglePenLock(std::int16_t Index)
{
    if (frmDocument* active = Main().ActiveDocument()) {
        chart::SciGraph& chart = *active->sgGraph;
        chart.setWorkingTable(ChartTable::MaskTable);
        // Pen indices 8 and 9 carry the masks. They cannot be toggled while the active document's
        // mask table starts with "MASK", and the result is then 0 with the lock unchanged.
        if (chart.TAText(0, 0) == QLatin1String("MASK") && (Index == 8 || Index == 9)) {
            forms::the<frmTesmerMessage>().message(&Main(), QStringLiteral("Disable mask before unlocking pen"), 16,
                                                   QStringLiteral("Masks Enabled"));
            return 0;
        }
    }
    bool& locked = penLocked_.at(static_cast<size_t>(Index));
    locked = !locked;
    UpdateToolBars();
    SetModified();
    return locked ? 1 : 0;
}

void frmDocument::UpdatePenLock(std::int16_t Index, bool bfLock)
{
    penLocked_.at(static_cast<size_t>(Index)) = bfLock;
    UpdateToolBars();
    SetModified();
}

void frmDocument::LockAllPens()
{
    penLocked_.fill(true);
    UpdateToolBars();
    gbfModified = true;
}

void frmDocument::UnlockAllPens()
{
    penLocked_.fill(false);
    gbfModified = true;
}

std::int16_t frmDocument::GetPenDisplay(std::int16_t Index) const
{
    // A result of 1 means the pen is hidden.
    return penHidden_.at(static_cast<size_t>(Index)) ? 1 : 0;
}

void frmDocument::UpdatePenHide(std::int16_t Index, bool bfHide)
{
    penHidden_.at(static_cast<size_t>(Index)) = bfHide;
    graphUpdateDisplayedPens();
    UpdateToolBars();
    SetModified();
    sgGraph->setSGactions(ChartAction::Redraw);
}

void frmDocument::DisplayAllPens()
{
    penHidden_.fill(false);
    graphUpdateDisplayedPens();
    SetModified();
    sgGraph->setSGactions(ChartAction::Redraw);
}

std::int16_t frmDocument::TogglePenDisplay(std::int16_t Index)
{
    UpdatePenHide(Index, !penHidden_.at(static_cast<size_t>(Index)));
    // If the toggle hid the last visible pen, every pen is shown again and the result is 0; for
    // example, with only pen 4 visible, hiding it brings all ten back.
    for (bool hidden : penHidden_) {
        if (!hidden)
            return GetPenDisplay(Index);
    }
    DisplayAllPens();
    UpdatePenHide(Index, false);
    return 0;
}

void frmDocument::SetPenColour(std::int16_t Index, std::int32_t Colour)
{
    // The colour goes to all four subsets of the pen, so every view draws the pen alike.
    for (int offset : {MainOffset, AltOffset, HalfPhaseOffset, FullPhaseOffset})
        sgGraph->setSubsetColors(Index + offset, Colour);
    sgGraph->setSGactions(ChartAction::Redraw);
    UpdateToolBars();
    SetModified();
}

bool frmDocument::SelectNextPen()
{
    const r41::SettingsStore settings(MainModule::gsAppName.toStdString());
    // With the LockPenAfterPlot setting at 1, the finished pen is locked before the search begins.
    if (r41::val(settings.get("Prompts", "LockPenAfterPlot", "0")) == 1)
        penLocked_.at(static_cast<size_t>(gCurrentPen)) = true;
    // The search wraps around and tries the current pen last; for example from pen 8 it tries 9,
    // 0, 1 and on up to 8. It returns false only when all ten pens are locked.
    for (int step = 1; step <= Pens; ++step) {
        const int pen = (gCurrentPen + step) % Pens;
        if (!penLocked_[static_cast<size_t>(pen)]) {
            gCurrentPen = static_cast<std::int16_t>(pen);
            Main().penShowCurrent(gCurrentPen);
            UpdateToolBars();
            return true;
        }
    }
    UpdateToolBars();
    return false;
}

bool frmDocument::TestCurrentPenLock() const
{
    return penLocked_.at(static_cast<size_t>(gCurrentPen));
}
