// The main window's test control: Start, Stop and Repeat, the testing state of
// the window, the question that guards a running test, the first-instrument
// search and the link's Connect event, and the commands that open the
// instrument's windows (settings, instrument selection, instrument
// information, analysis). The other link events are in frmMainLinkEvents.cpp.
// Run Script and Re-Run Last Script download and start the instrument's
// script (the download window is script/frmSendScript).
#include "frmMain.h"

#include "DeviceModule.h"
#include "InstrumentDialogs.h"
#include "InstrumentSettingsView.h"
#include "frmDevice.h"
#include "frmDeviceProperties.h"
#include "frmSettings.h"
#include "script/frmMessages.h"
#include "script/frmSendScript.h"

#include "DialogRegistry.h"
#include "MainModule.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "views/frmAnalysis.h"

#include "common/NumberText.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QToolBar>

#include <functional>

namespace {

// Index of the Repeat button on the main toolbar, whose value SetRepeatStatus keeps in step with
// the menu check mark.
constexpr int kRepeatButton = 21;

// Every command string passed here carries its own trailing carriage return.
void Send(frmMain& main, const std::string& text)
{
    main.Device().WriteString(text);
}

// Integer settings are passed through as doubles and go to the instrument in the form
// signedNumberText produces.
std::string NumberArgument(double value)
{
    return r41::signedNumberText(value);
}

// Unticks the settings dialog's monitor box (which stops the monitor) and
// clears the monitor display.
void SwitchMonitorOff()
{
    // Does nothing when there is no settings view or its monitor is already off.
    InstrumentSettingsView* view = DeviceModule::SettingsView();
    if (!view || !view->MonitorOn())
        return;
    view->SwitchMonitorOff();
    view->SetInputLevel(0, 0, true);
}

// Sends frequencies A and B from the settings dialog's boxes when they differ
// from the instrument's (compared before they are made whole numbers); without
// the dialog the boxes hold the stored values.
void SendFrequencyRange(frmMain& main)
{
    const InstrumentState& s = DeviceModule::state();
    InstrumentSettingsView* view = DeviceModule::SettingsView();
    // Returns without sending anything when bfGraphExtents is set or there is no settings view.
    if (s.bfGraphExtents || !view)
        return;
    QString low = view->LowFrequencyText();
    QString high = view->HighFrequencyText();
    // Each box's text goes through ParseEngineeringValue and then r41::val to become a double
    // before the comparison.
    const double a = r41::val(MainModule::ParseEngineeringValue(low).toStdString());
    const double b = r41::val(MainModule::ParseEngineeringValue(high).toStdString());
    // Rounding applies only to what is sent, so a box holding 1000.5 against a stored 1000 differs
    // and is still sent, rounded.
    if (a != s.dblStartFrequency)
        Send(main, "startfreq " + NumberArgument(r41::roundHalfEven(a)) + "\r");
    if (b != s.dblEndFrequency)
        Send(main, "endfreq " + NumberArgument(r41::roundHalfEven(b)) + "\r");
}

// Opens the link through the instrument dialog when it is closed, then lets
// the instrument answer; false when the link stays closed.
bool OpenLinkIfClosed(frmMain& main, const std::function<void()>& letInstrumentAnswer)
{
    if (main.Device().IsOpen())
        return true;
    // The link is opened through the full instrument selection dialog; a cancelled or failed
    // selection leaves it closed, and the caller stops.
    main.mnuTestDevice_Click();
    if (!main.Device().IsOpen())
        return false;
    // This runs only after a fresh open, so a link that was already open is used without waiting.
    letInstrumentAnswer();
    return true;
}

bool ConfirmPenOverwrite(frmMain& main, frmDocument& document)
{
    // A locked current pen refuses outright; on the Start path, DocumentTakesTest has already
    // tried to move past locked pens.
    if (document.GetPenLock(document.gCurrentPen) == 1)
        return false;
    // A PromptOverwrite setting of 0, which defaults to "1", skips the question.
    if (InstrumentDialogs::PromptSetting("PromptOverwrite", "1") == 0)
        return true;
    // An empty pen needs no question.
    if (!main.CurrentPenHasData())
        return true;
    // Only an answer of 2 refuses; any other answer lets the pen be overwritten.
    return forms::the<frmTesmerMessage>().message(&main, QStringLiteral("Do you want to overwrite this pen?"), 1,
                                                  QStringLiteral("Overwrite existing?")) != 2;
}

// The refusals of a document that cannot take the test, each with its message.
bool DocumentTakesTest(frmMain& main, frmDocument& document)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    // The x axis label is compared without regard to case; a graph with any other label refuses
    // the test.
    if (document.sgGraph->XAxisLabel().compare(QLatin1String("Frequency - Hz"), Qt::CaseInsensitive) != 0) {
        box.message(&main, QStringLiteral("Graph not suitable for data!"), 48, QStringLiteral("Wrong graph type!"));
        return false;
    }
    // A locked current pen is accepted only if SelectNextPen succeeds.
    if (document.GetPenLock(document.gCurrentPen) == 1 && !document.SelectNextPen()) {
        box.message(&main, QStringLiteral("All pens are locked!"), 64, QStringLiteral("Information"));
        return false;
    }
    // Documents above version 1 cannot take new data.
    if (document.giDocumentVersion > 1) {
        box.message(&main, QStringLiteral("New data format. Please check for updates."), 64,
                    QStringLiteral("Data acquisition not possible"));
        return false;
    }
    return true;
}

void SendSweepSettings(frmMain& main)
{
    const InstrumentState& s = DeviceModule::state();
    // Each setting is sent as its own command, in this order, and the repeat flag goes as a bit.
    Send(main, "idlefreq " + NumberArgument(s.dblIdleFrequency) + "\r");
    Send(main, "points " + NumberArgument(s.iNumPoints) + "\r");
    Send(main, "atten " + NumberArgument(s.iAttenuationCode) + "\r");
    Send(main, "repeat " + NumberArgument(DeviceModule::BoolToBit(s.bfRepeat)) + "\r");
    Send(main, "sweepmode " + NumberArgument(s.iSweepMode) + "\r");
    Send(main, "period " + NumberArgument(s.iTestPeriod) + "\r");
    Send(main, s.bfPhaseOn ? "phase 1\r" : "phase 0\r");
}

}  // namespace

bool frmMain::CurrentPenHasData()
{
    // No active document counts as no data, which lets ConfirmPenOverwrite skip its question.
    frmDocument* document = ActiveDocument();
    if (!document)
        return false;
    chart::SciGraph& chart = *document->sgGraph;
    // Points equal to the chart's null Y value count as empty; that value is cast to float before
    // it is compared with YData.
    const auto empty = static_cast<float>(chart.NullDataValueY());
    // The first non-empty point of the current pen ends the scan.
    for (int point = 0; point < PenSubsetGroup::Points; ++point)
        if (chart.YData(document->gCurrentPen, point) != empty)
            return true;
    return false;
}

void frmMain::SetRepeatStatus(bool bfRepeat)
{
    mnuTestRepeat->setChecked(bfRepeat);
    tbToolBar->button(kRepeatButton).setValue(bfRepeat ? 1 : 0);
}

void frmMain::GUISetPlotting()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    DeviceModule::state().strTestDocumentKey = document->gstrKey;
    // gbfTesting is the flag that Start, Device and the script commands check before they ask
    // whether to interrupt.
    MainModule::gbfTesting = true;
    tbPenBar->widget()->setEnabled(false);
    sbStatusBar->setText(1, QStringLiteral("Testing"));
    chart::SciGraph& chart = *document->sgGraph;
    // SetVersion's result becomes the top x axis label, and a subtitle that is not empty is
    // rebuilt from that label.
    chart.setTXAxisLabel(document->SetVersion());
    if (!chart.SubTitle().isEmpty())
        chart.setSubTitle(frmDocument::TestInformationLine(chart.TXAxisLabel()));
}

void frmMain::GUISetViewing()
{
    // Reverses GUISetPlotting; the document key stored in the state is left as it was.
    tbPenBar->widget()->setEnabled(true);
    MainModule::gbfTesting = false;
    sbStatusBar->setText(1, QStringLiteral("Connected"));
    if (frmDocument* document = ActiveDocument())
        document->SetViewing();
}

bool frmMain::QuestionTestCancel()
{
    // An answer of 1 stops the test and returns false, so the caller goes on; any other answer
    // turns data reception back on and returns true, which tells the caller to drop its own
    // action.
    const int answer = forms::the<frmTesmerMessage>().message(
        this, QStringLiteral("This action will stop the test, click Cancel to continue testing"), 1,
        QStringLiteral("Abort test?"));
    bool cancelled = true;
    if (answer == 1) {
        // Stops the test and pumps events before the window is switched back to viewing.
        mnuTestStopTest_Click();
        forms::DoEvents();
        GUISetViewing();
        cancelled = false;
    } else {
        Device().EnableDataReceived();
    }
    forms::DoEvents();
    return cancelled;
}

void frmMain::OpenFirstDeviceFound()
{
    // Tries instances 0 to 9 with an empty serial and keeps the first one that opens; each failed
    // try is closed before the next, and when none opens the link stays closed.
    for (std::int16_t instance = 0; instance <= 9; ++instance) {
        Device().SetConfiguration("Quillon", 1, 0, instance, "");
        if (Device().Open())
            return;
        Device().Close();
    }
}

void frmMain::Device_Connect()
{
    sbStatusBar->setText(1, QStringLiteral("Connected"));
    // A standard exception from DeviceConnected is swallowed, so the unloading of the selection
    // dialog and the settings prompt still take place.
    try {
        DeviceModule::DeviceConnected();
    } catch (const std::exception&) {
    }
    // This is why frmDevice checks isLoaded after it opens or scans.
    InstrumentDialogs::Unload("frmDevice");
    // With the OpenSettings flag on, which defaults to "1", every connection shows the settings
    // dialog.
    if (InstrumentDialogs::PromptFlag("OpenSettings", "1"))
        forms::the<frmSettings>().show(this);
}

void frmMain::mnuTestStart_Click()
{
    // A second Start during a test is ignored.
    if (MainModule::gbfTesting)
        return;
    if (!OpenLinkIfClosed(*this, [] { DeviceModule::WaitForInstrument(51, 5); }))
        return;
    // The test settings are saved and the frequency range sent before any document is created or
    // checked.
    DeviceModule::SaveTestSettings();
    SendFrequencyRange(*this);
    // With no document, one is created through File New; a giNewTestType of 0 after that ends
    // Start.
    if (!ActiveDocument()) {
        mnuFileNew_Click();
        if (MainModule::giNewTestType == 0)
            return;
    }
    frmDocument* document = ActiveDocument();
    if (!document || !DocumentTakesTest(*this, *document))
        return;
    // When gbfSendZoom is set, which Stop does, the graph extents are sent again.
    if (document->gbfSendZoom)
        document->SendGraphExtents();
    SwitchMonitorOff();
    SendSweepSettings(*this);
    // The sweep settings are already on the instrument when this question is asked; refusing
    // leaves them there without starting the test.
    if (!ConfirmPenOverwrite(*this, *document))
        return;
    document->sgGraph->setSGactions(0);
    // Test type 1 runs amptest, type 2 runs imptest, and any other type runs imptest after phase
    // is turned on; the same "y\r" that Stop sends comes before the test word.
    std::string word = "amptest";
    if (document->pgiTestType != 1) {
        word = "imptest";
        if (document->pgiTestType != 2)
            Send(*this, "phase 1\r");
    }
    Send(*this, "y\r" + word + "\r");
}

void frmMain::mnuTestStopTest_Click()
{
    // Stop must reach an instrument even when the link is closed, so it opens the first one that
    // answers, without the dialog.
    if (!Device().IsOpen())
        OpenFirstDeviceFound();
    SwitchMonitorOff();
    Device().WriteString("y\r");
    // Clears the script flag and marks the document, so the next Start sends its graph extents
    // again.
    MainModule::gbfScriptRunning = false;
    if (frmDocument* document = ActiveDocument())
        document->gbfSendZoom = true;
}

void frmMain::mnuTestRepeat_Click()
{
    // The new state is the opposite of the menu check mark, which SetRepeatStatus updates last, so
    // the menu holds the current state between clicks.
    const bool repeat = !mnuTestRepeat->checked();
    Device().WriteString(repeat ? "repeat 1\r" : "repeat 0\r");
    DeviceModule::state().bfRepeat = repeat;
    DeviceModule::SaveTestSettings();
    SetRepeatStatus(repeat);
}

void frmMain::mnuTestSettings_Click()
{
    // While a script runs, the user is asked first; if they agree to stop it, "y\r" is sent once
    // more after the stop.
    if (MainModule::gbfScriptRunning) {
        if (QuestionTestCancel())
            return;
        Device().WriteString("y\r");
    }
    if (!OpenLinkIfClosed(*this, [] { DeviceModule::WaitForInstrument(11, 10); }))
        return;
    if (!Device().IsOpen()) {
        Device_WriteFailed();
        return;
    }
    frmSettings& settings = forms::the<frmSettings>();
    // RefreshDialog runs before the show, so the dialog opens with current values.
    settings.RefreshDialog();
    settings.show(this);
}

void frmMain::mnuTestDevice_Click()
{
    if (MainModule::gbfTesting && QuestionTestCancel())
        return;
    // The link is closed before the scan, so the open instrument is dropped whether or not a new
    // one is chosen.
    Device().Close();
    frmDevice& selection = forms::the<frmDevice>();
    selection.ScanBus();
    // Closed while it scanned: there is nothing left to choose from.
    if (!selection.isLoaded())
        return;
    selection.window()->repaint();
    selection.showModal(this);
}

void frmMain::mnuRunTestScript_Click()
{
    // The question is asked only while a test or script is running; declining to stop ends the
    // command.
    if ((MainModule::gbfTesting || MainModule::gbfScriptRunning) && QuestionTestCancel())
        return;
    forms::DoEvents();
    if (!OpenLinkIfClosed(*this, [] { DeviceModule::WaitForInstrument(11, 1); }))
        return;
    try {
        forms::CommonDialog& dialog = dlgCommonDialog;
        dialog.CancelError = true;
        dialog.FileName.clear();
        dialog.DialogTitle = QStringLiteral("Run Script");
        // The dialog starts in the ScriptFiles path from the settings and falls back to the
        // application path.
        dialog.InitDir = QString::fromStdString(
            MainModule::AppSettings().get("Paths", "ScriptFiles", forms::App::path().toStdString()));
        dialog.Filter = QStringLiteral("Tarnveil script files(*.tvs)|*.tvs|All files(*.*)|*.*");
        const bool chosen = dialog.ShowOpen();
        // Focus returns to the main window whether or not a file was chosen.
        window()->activateWindow();
        if (chosen)
            RunCheckedScript(dialog.FileName);
    } catch (const std::exception&) {
        // The command ends; the program goes on.
    }
}

void frmMain::mnuReRunLastTestScript_Click()
{
    if (MainModule::gbfTesting && QuestionTestCancel())
        return;
    forms::DoEvents();
    if (!OpenLinkIfClosed(*this, [] { DeviceModule::WaitForInstrument(25, 10); }))
        return;
    // Re-run skips the download: it closes the settings dialog and every document window, marks a
    // script as running, and tells the instrument to run the script it holds.
    InstrumentDialogs::Unload("frmSettings");
    mnuWindowCloseAll_Click();
    MainModule::gbfScriptRunning = true;
    Device().WriteString("y\rrun\r");
}

void frmMain::RunScriptFile(const QString& strFileName)
{
    frmSendScript& send = forms::the<frmSendScript>();
    // The send window is shown and painted before the download, and it is unloaded afterwards
    // whatever the outcome.
    send.show();
    send.window()->repaint();
    const frmSendScript::Outcome outcome = send.DownLoadFile(strFileName);
    send.unload();
    // A refused file gets no message here.
    if (outcome != frmSendScript::Outcome::Complete) {
        // The instrument would run whatever script it held before: it is not told to run.
        if (outcome != frmSendScript::Outcome::FileRefused)
            forms::the<frmTesmerMessage>().message(
                this,
                outcome == frmSendScript::Outcome::Cancelled
                    ? QStringLiteral("The script download was cancelled; the script was not run.")
                    : QStringLiteral("The script could not be sent to the instrument; the script was not run."),
                48, QStringLiteral("Send Test Script"));
        return;
    }
    // The document windows are closed and the link checked only after a complete download.
    mnuWindowCloseAll_Click();
    if (!OpenLinkIfClosed(*this, [] { DeviceModule::WaitForInstrument(11, 10); }))
        return;
    InstrumentDialogs::Unload("frmSettings");
    DeviceModule::WaitForInstrument(11, 1);
    // Unlike re-run, no "y\r" is sent before run here.
    MainModule::gbfScriptRunning = true;
    Device().WriteString("run\r");
}

void frmMain::mnuAnalysis_Click()
{
    frmDocument* document = ActiveDocument();
    // Analysis needs an active document whose test type is not amplitude.
    if (!document || document->pgiTestType == TestType::Amplitude)
        return;
    if (!OpenLinkIfClosed(*this, [] { DeviceModule::WaitForInstrument(51, 5); }))
        return;
    forms::the<frmAnalysis>().showModal(this);
}

void frmMain::mnuDeviceProperties_Click()
{
    // Up to 26 waits of 10 ms for the instrument's settings record.
    const auto waitForSettings = [] {
        for (int i = 0; i < 26 && !DeviceModule::state().bfDeviceSettingsKnown; ++i)
            DeviceModule::WaitForInstrument(1, 10);
    };
    if (!OpenLinkIfClosed(*this, waitForSettings))
        return;
    frmDeviceProperties& properties = forms::the<frmDeviceProperties>();
    // Update runs every time the dialog is opened, so it shows the state as it was at that moment.
    properties.Update();
    properties.showModal(this);
}

void frmMain::ShowScriptMessages()
{
    forms::the<frmMessages>().showModal(this);
}
