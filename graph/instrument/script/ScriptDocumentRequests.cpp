// The script's requests for documents: a new graph, its titles and legends,
// the current pen, saving and loading plot files, closing, the end of a test
// step, the script's running state and the end of the program.
#include "DeviceModule.h"
#include "ScriptFileNames.h"
#include "ScriptLoopView.h"
#include "ScriptReply.h"
#include "ScriptRequestSupport.h"
#include "ScriptRequests.h"

#include "DocumentCollection.h"

#include "forms/InputBox.h"

#include <QDateTime>

#include <cerrno>

namespace DeviceModule {

using namespace ScriptRequestSupport;

namespace {


void ClearFileNamePrompt()
{
    forms::the<frmGetFileName>().txtFileName->clear();
}

// Saves the document under the script's name, telling the user when the name
// is refused or the file could not be written. Afterwards the document's file
// name and caption are the full name of the file written, extension included,
// so that a later request to load that file finds the document open.
void SaveUnderScriptName(frmDocument& document, const QString& name)
{
    const InstrumentState& s = state();
    const ScriptFileNames::Path built = ScriptFileNames::PlotSavePath(
        name, s.bfExportNoStamp, s.strSerialNumber, QDateTime::currentDateTime(), document.pgiTestType);
    if (!built.ok()) {
        ReportRefusedName(built.refusal);
        return;
    }
    const QString previousName = document.GetFileName();
    QString saved = built.path;
    if (!document.fileSavePlot(saved)) {
        const int error = errno;
        document.SetFileName(previousName);
        ShowMessage(frmDocument::PlotNotWrittenText(saved, error), 16, QStringLiteral("File Save Error"));
        return;
    }
    // The save cuts a name at its first "." ("run.1" is written as run.gzd):
    // the document names the file that was written.
    document.SetFileName(saved);
    Main().UpdateQuickFileList(saved);
    document.setCaption(saved);
}

}  // namespace

void OnScriptNewGraph()
{
    ScriptRequestGuard answer;
    const std::int32_t kind = GetRecordInteger(3, 1);
    const QString title = GetRecordText();
    if (kind >= 0 && kind <= 2) {
        MainModule::giNewTestType = static_cast<std::int16_t>(kind + 1);
    } else if (kind == 3) {
        ShowMessage(QStringLiteral("Graph type currently unsupported"), 0, QStringLiteral("Impedance Vs Time"));
        MainModule::giNewTestType = 0;
    }
    frmDocument* document = Main().LoadNewDoc();
    if (document) {
        document->graphSetDefaultView();
        document->sgGraph->setMainTitle(title);
        document->sgGraph->setVisible(true);
    }
    ClearFileNamePrompt();
    if (document)
        document->sgGraph->setFocus();
    answer.Acknowledge();
}

void OnScriptTitle()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    const char which = GetRecordCharacter(3);
    const QString text = GetRecordText();
    chart::SciGraph& chart = *document->sgGraph;
    if (which == 'A') {
        chart.setMainTitle(text.isEmpty() ? forms::InputBox(QStringLiteral("Enter Title:"),
                                                            QStringLiteral("Graph Title Text"))
                                          : text);
    } else {
        int pen = document->gCurrentPen;
        if (which != 'B') {
            if (which < '0' || which > '9')
                throw RecordFailure("title record names no pen");
            pen = which - '0';
        }
        chart.setSubsetLabels(pen, text);
        chart.setSubsetLabels(pen + 10, text);
    }
    chart.setSGactions(0);
}

void OnScriptSetPen()
{
    const std::int32_t pen = GetRecordInteger(3, 1);
    // A document has the pens 0 to 9; "A" (10) names none of them.
    if (pen >= 0 && pen <= 9)
        Main().penSetActive(static_cast<std::int16_t>(pen));
}

void OnScriptSaveGraph()
{
    ScriptRequestGuard answer;
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    const QString name = NameOrPrompt(GetRecordText(), QStringLiteral("Enter PLOT file name"));
    if (name.isEmpty())
        return;
    SaveUnderScriptName(*document, name);
    Main().Device().Wait(250);
    answer.Acknowledge();
}

void OnScriptLoadGraph()
{
    ScriptRequestGuard answer;
    const QString name = GetRecordText();
    if (name.isEmpty()) {
        ScriptReply::WriteAbort();
        ShowMessage(QStringLiteral("No file name!"), forms::MsgStyle::Exclamation, QStringLiteral("Script aborted"));
    }
    const ScriptFileNames::Path path = ScriptFileNames::PlotLoadPath(name);
    if (!path.ok() || !Main().LoadExistingDocument(path.path)) {
        ScriptReply::WriteAbort();
        ShowMessage(QStringLiteral("Missing or invalid file!"), forms::MsgStyle::Exclamation, QStringLiteral("Script aborted"));
    }
    ClearFileNamePrompt();
    answer.Acknowledge();
}

void OnScriptCloseGraph()
{
    ScriptRequestGuard answer;
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    ScriptLoopView::Close();
    MainModule::gbfAllowDocumentUnload = true;
    document->sgGraph->setFocus();
    document->sgGraph->update();
    document->gbfModified = false;
    document->unload();
    MainModule::gbfAllowDocumentUnload = false;
    answer.Acknowledge();
}

void OnScriptQuit()
{
    Main().mnuWindowCloseAll_Click();
    // A document the user chose to keep keeps the program too.
    if (MainModule::gcolDocuments && MainModule::gcolDocuments->Count() > 0)
        return;
    forms::endProgram(0);
}

void OnScriptState()
{
    if (GetRecordInteger(3, 1) != 0) {
        MainModule::gbfScriptRunning = true;
        return;
    }
    MainModule::gbfScriptRunning = false;
    ScriptLoopView::Close();
}

void OnScriptTestDone()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (MainModule::gbfTesting)
        SetPanel(5, NumberText(state().iTestPointTotal) + QStringLiteral(" pts"));
    document->SetViewing();
    document->SelectNextPen();
}

}  // namespace DeviceModule
