// The records of a running test (start, points, count, end, stop), the
// monitor's readings, and the status panels they and the state records keep.
#include "DeviceModule.h"
#include "InstrumentSettingsView.h"

#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"
#include "views/frmGvsB.h"

#include "common/NumberText.h"
#include "forms/App.h"

namespace DeviceModule {

namespace {

// A phase of exactly this value means the reading has no valid phase.
constexpr double kNoPhase = -65536;

frmDocument* ActiveDocument()
{
    // Null when there is no main window or no active document.
    return MainModule::gfrmMain ? MainModule::gfrmMain->ActiveDocument() : nullptr;
}

void StopInstrument()
{
    // Sent by the point handlers when a point has nowhere to go; nothing is written without a main
    // window.
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->Device().WriteString("y\r");
}

QString ProgressText(std::int32_t lIndex)
{
    // Index 9 with a total of 1024 gives "10/1024 pts".
    return NumberText(lIndex + 1) + QStringLiteral("/") + NumberText(state().iTestPointTotal) +
           QStringLiteral(" pts");
}

// Members are declared in the order of the record fields (3, 5, 19, 33, 47, 61), so
// ReadPointRecord can fill them in one braced list.
struct PointRecord {
    bool bfProgress;
    double dblFrequency, dblValue, dblPhase, dblSign;
    std::int32_t lIndex;
};

PointRecord ReadPointRecord()
{
    // A braced list is evaluated left to right, so the fields are read in order and all of them
    // before the point index changes.
    PointRecord point{GetRecordInteger(3, 1) != 0, GetRecordNumber(5), GetRecordNumber(19),
                      GetRecordNumber(33), GetRecordNumber(47), GetRecordInteger(61, 5)};
    // The index is stored before the handler checks where the point goes, so it is set even for a
    // point that is later dropped.
    state().lTestPointIndex = point.lIndex;
    return point;
}

// The document the point belongs to, or null when it goes nowhere (another
// document is active: the point is dropped and the test goes on).
frmDocument* DocumentUnderTest()
{
    frmDocument* document = ActiveDocument();
    // A document matches when its key equals the key of the test document.
    return document && document->gstrKey == state().strTestDocumentKey ? document : nullptr;
}

void ShowProgress(frmDocument& document, const PointRecord& point, int chartAction)
{
    SetPanel(5, ProgressText(point.lIndex));
    // Moves the graph's vertical marker to the point's frequency, then runs the chart action the
    // caller chose.
    document.sgGraph->setVertLineAnnotation(0, point.dblFrequency);
    document.sgGraph->setSGactions(chartAction);
}

void ShowReading(double dblLevel, double dblPhase, double dblSign)
{
    if (!state().bfDeviceSettingsKnown)
        return;
    // An invalid phase is shown as 0, with the valid flag cleared.
    const bool bfValid = dblPhase != kNoPhase;
    if (InstrumentSettingsView* view = SettingsView())
        view->SetInputLevel(dblLevel, bfValid ? dblSign * dblPhase : 0, bfValid);
}

}  // namespace

QString NumberText(double value)
{
    return QString::fromStdString(r41::signedNumberText(value));
}

QString PlainNumberText(double value)
{
    return QString::fromStdString(r41::doubleToText(value));
}

void SetPanel(int panel, const QString& text)
{
    // Panels are written only while the main window is loaded, so records that arrive before or
    // after it are still handled.
    if (MainModule::gfrmMain && MainModule::gfrmMain->isLoaded())
        MainModule::gfrmMain->sbStatusBar->setText(panel, text);
}

void ReadTestHeader()
{
    GetRecordInteger(3, 1);
    GetRecordInteger(61, 5);
    const double dblStart = GetRecordNumber(19);
    const double dblEnd = GetRecordNumber(33);
    // Any non-zero number at 47 marks a reverse sweep.
    const bool bfReverse = GetRecordNumber(47) != 0;
    InstrumentState& s = state();
    s.dblStartFrequency = dblStart;
    SetPanel(3, NumberText(s.dblStartFrequency) + QStringLiteral(" Hz"));
    s.dblEndFrequency = dblEnd;
    SetPanel(4, NumberText(s.dblEndFrequency) + QStringLiteral(" Hz"));
    MainModule::gbfReverseSweep = bfReverse;
}

void OnTestStarted()
{
    frmDocument* document = ActiveDocument();
    // With no active document the record is ignored, and its header is not even read.
    if (!document)
        return;
    ReadTestHeader();
    MainModule::gfrmMain->GUISetPlotting();
    document->SetPlotting();
}

void OnTestEnded()
{
    // The header is read whether or not a document is open, and panel 5 then shows the total
    // without a current index.
    ReadTestHeader();
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->GUISetViewing();
    SetPanel(5, NumberText(state().iTestPointTotal) + QStringLiteral(" pts"));
}

void OnImpedancePoint()
{
    const PointRecord point = ReadPointRecord();
    // A zero value or no active document stops the instrument. If another document is active, the
    // point is only dropped.
    if (point.dblValue == 0 || !ActiveDocument()) {
        StopInstrument();
        return;
    }
    frmDocument* document = DocumentUnderTest();
    if (!document)
        return;
    document->AddImpedancePoint(point.dblFrequency, point.dblValue, point.dblPhase, point.dblSign, point.lIndex);
    if (!point.bfProgress)
        return;
    ShowProgress(*document, point, 0);
    // The loop window's refresh is queued only for points that carry the progress flag.
    forms::the<frmGvsB>().QueueRefresh();
}

void OnAmplitudePoint()
{
    const PointRecord point = ReadPointRecord();
    if (!ActiveDocument()) {
        StopInstrument();
        return;
    }
    frmDocument* document = DocumentUnderTest();
    if (!document)
        return;
    document->AddAmplitudePoint(point.dblFrequency, point.dblValue, point.dblPhase, point.dblSign, point.lIndex);
    // Amplitude points do not refresh the loop window.
    if (point.bfProgress)
        ShowProgress(*document, point, 3);
}

void OnAmplitudeReading()
{
    ShowReading(GetRecordNumber(19), GetRecordNumber(33), GetRecordNumber(47));
}

void OnImpedanceReading()
{
    if (!state().bfDeviceSettingsKnown)
        return;
    if (InstrumentSettingsView* view = SettingsView())
        view->SetInputLevel(GetRecordNumber(19), GetRecordNumber(47) * GetRecordNumber(33), true);
}

void OnPointCount()
{
    GetRecordInteger(3, 1);
    GetRecordInteger(61, 5);
    const double dblPoints = GetRecordNumber(5);
    state().iTestPointTotal = RecordInt16(dblPoints);
    // During a test, panel 5 is left to the progress text.
    if (!MainModule::gbfTesting)
        SetPanel(5, NumberText(dblPoints) + QStringLiteral(" pts"));
}

void OnTestStopped()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    // Only gbfSendZoom is set here; the viewing state is restored only if a test is running.
    document->gbfSendZoom = true;
    if (MainModule::gbfTesting)
        MainModule::gfrmMain->GUISetViewing();
}

void ShowTestPeriod(std::int16_t& iPeriod)
{
    SetPanel(7, NumberText(iPeriod) + QStringLiteral(" mS"));
}

void ShowIdleFrequency(double& dblFrequency)
{
    // 0 shows "Off", -1 shows "Start", and any other value shows the frequency in Hz.
    if (dblFrequency == 0)
        SetPanel(8, QStringLiteral("Off"));
    else if (dblFrequency == -1)
        SetPanel(8, QStringLiteral("Start"));
    else
        SetPanel(8, NumberText(dblFrequency) + QStringLiteral(" Hz"));
}

void ShowSweepMode(std::int16_t& iMode)
{
    static const char* const kModes[] = {"A to B", "B to A", "Alternate"};
    // A mode outside 0 to 2 leaves panel 9 unchanged.
    if (iMode >= 0 && iMode <= 2)
        SetPanel(9, QString::fromLatin1(kModes[iMode]));
}

void ShowAttenuation(std::int16_t& iCode)
{
    SetPanel(10, QStringLiteral("-") + NumberText(iCode * state().dblAttenuationStep) + QStringLiteral(" dB"));
}

}  // namespace DeviceModule
