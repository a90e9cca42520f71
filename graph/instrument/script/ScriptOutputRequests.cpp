// The script's requests for image and text exports, printing, the two
// prompts, the mask test, the status text and the admittance loop window.
#include "DeviceModule.h"
#include "ScriptFileNames.h"
#include "ScriptLoopView.h"
#include "ScriptReply.h"
#include "ScriptRequestSupport.h"
#include "ScriptRequests.h"

#include "document/DocumentTypes.h"
#include "document/frmExportData.h"
#include "document/frmPrintDialog.h"
#include "document/maskline.h"

#include "forms/MessageBox.h"

#include <QDateTime>

namespace DeviceModule {

using namespace ScriptRequestSupport;

namespace {

// One past the last pen number 9; OnScriptExportAllText passes it in place of a single pen.
constexpr std::int16_t kAllPens = 10;

// An unknown format gets an empty prompt; the format itself is checked only after a name is
// obtained.
QString ImagePrompt(std::int32_t format)
{
    switch (format) {
    case ImageExportFormat::Jpeg: return QStringLiteral("Enter JPEG file name [.jpg]");
    case ImageExportFormat::Metafile: return QStringLiteral("Enter Windows Meta File file name [.wmf]");
    case ImageExportFormat::Bitmap: return QStringLiteral("Enter bitmap file name [.bmp]");
    default: return QString();
    }
}

// The copy is needed because both exporters take the name by non-const reference. The loop
// window's chart is exported whenever that window is shown; only otherwise does the document's
// export form write the image.
void ExportChartImage(const QString& path, std::int32_t format)
{
    QString file = path;
    if (ScriptLoopView::VisibleChart()) {
        ScriptLoopView::ExportImage(file, static_cast<std::int16_t>(format));
        return;
    }
    frmExportData& exporter = forms::the<frmExportData>();
    exporter.ExportFile(file, static_cast<std::int16_t>(format), false);
    exporter.unload();
}

void ExportText(std::int16_t pen)
{
    // Every early return below still answers the instrument, through the guard's acknowledge
    // fallback.
    ScriptRequestGuard answer;
    if (!ActiveDocument())
        return;
    const QString name = NameOrPrompt(GetRecordText(), QStringLiteral("Enter text file name"));
    if (name.isEmpty())
        return;
    // All export options, including precision, header, separator and line ends, come from the
    // instrument state, not from the request.
    const InstrumentState& s = state();
    const ScriptFileNames::Path path =
        ScriptFileNames::TextExportPath(name, s.bfExportNoStamp, s.strSerialNumber, QDateTime::currentDateTime());
    if (!path.ok()) {
        ReportRefusedName(path.refusal);
        return;
    }
    frmExportData& exporter = forms::the<frmExportData>();
    exporter.ExportTextFile(path.path, s.bfExportSubset, s.bfExportPhase, pen, s.iExportPrecision, s.bfExportHeader,
                            s.bfExportComma, s.bfExportUnix);
    exporter.unload();
    answer.Acknowledge();
}

// Pens are shown counted from one: pen 0 is "Pen 1" and pen 12 is "Pen 13".
QString PenText(std::int32_t pen)
{
    return QStringLiteral("Pen ") + QString::number(pen + 1);
}

}  // namespace

void OnScriptExportImage()
{
    ScriptRequestGuard answer;
    if (!ActiveDocument())
        return;
    const std::int32_t format = GetRecordInteger(3, 1);
    const QString name = NameOrPrompt(GetRecordText(), ImagePrompt(format));
    if (name.isEmpty())
        return;
    // The range check relies on Jpeg and Bitmap being the lowest and highest formats; the name has
    // already been resolved, so a prompt may have been answered before this refusal.
    if (format < ImageExportFormat::Jpeg || format > ImageExportFormat::Bitmap) {
        ShowMessage(QStringLiteral("Unknown image format ") + QString::number(format), forms::MsgStyle::Exclamation,
                    QStringLiteral("Skipping file save"));
        return;
    }
    const InstrumentState& s = state();
    const ScriptFileNames::Path path =
        ScriptFileNames::ImageExportPath(name, s.bfExportNoStamp, s.strSerialNumber, QDateTime::currentDateTime());
    if (!path.ok()) {
        ReportRefusedName(path.refusal);
        return;
    }
    ExportChartImage(path.path, format);
    answer.Acknowledge();
}

void OnScriptPrintGraph()
{
    ScriptRequestGuard answer;
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    const bool landscape = GetRecordInteger(3, 1) != 0;
    // Printing is refused while a test plots; the guard still acknowledges, so the script goes on.
    if (MainModule::gbfTesting) {
        ShowMessage(QStringLiteral("Can't print when plotting!"), forms::MsgStyle::Exclamation, QStringLiteral("File Print"));
        return;
    }
    frmPrintDialog& print = forms::the<frmPrintDialog>();
    chart::SciGraph* loop = ScriptLoopView::VisibleChart();
    // The loop window's chart is printed in place of the document's graph while that window is
    // shown.
    print.SetGraph(loop ? loop : document->sgGraph.get());
    (landscape ? print.OptLandscape : print.OptPortrait)->setChecked(true);
    print.showModal(&Main());
    answer.Acknowledge();
}

void OnScriptExportText()
{
    // Exports the single pen chosen in the instrument state.
    ExportText(state().iExportPen);
}

void OnScriptExportAllText()
{
    ExportText(kAllPens);
}

void OnScriptPrompt()
{
    // If the message box fails, the script is stopped rather than allowed to continue.
    ScriptRequestGuard answer(ScriptRequestGuard::Fallback::PurgedAbort);
    const int result = forms::MsgBox(GetRecordText(), forms::MsgStyle::OKCancel + forms::MsgStyle::Information,
                                     QStringLiteral("User Prompt"));
    // Only OK lets the script go on; Cancel or any other result stops it and discards what it had
    // already sent.
    if (result == forms::MsgResult::OK)
        answer.Acknowledge();
    else
        answer.PurgedAbort();
}

void OnScriptAbortPrompt()
{
    ScriptRequestGuard answer(ScriptRequestGuard::Fallback::PurgedAbort);
    // The record's flag swaps which button aborts: nonzero makes "No" abort, zero makes "Yes"
    // abort.
    const int aborting = GetRecordInteger(3, 1) != 0 ? forms::MsgResult::No : forms::MsgResult::Yes;
    const int result = ShowMessage(GetRecordText(), forms::MsgStyle::YesNo, QStringLiteral("Abort Vostrel?"));
    if (result == aborting)
        answer.PurgedAbort();
    else
        answer.Acknowledge();
}

void OnScriptCheckMask()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    const std::int32_t pen = GetRecordInteger(3, 1);
    const bool reportPass = GetRecordNumber(5) != 0;
    const bool reportFailure = GetRecordNumber(19) != 0;
    const double abortMode = GetRecordNumber(33);
    // The pen is checked before the chart is touched; there is no request guard, so this handler
    // writes nothing to the instrument unless it aborts below.
    if (pen < 0 || pen > 9) {
        ShowMessage(PenText(pen) + QStringLiteral(" is not a pen of the graph"), forms::MsgStyle::Information,
                    QStringLiteral("Unable to perform mask test"));
        return;
    }
    chart::SciGraph& chart = *document->sgGraph;
    // The mask table must be the working table before its first cell is read; that cell must match
    // the mask-on text, ignoring case.
    chart.setWorkingTable(ChartTable::MaskTable);
    if (chart.TAText(0, 0).compare(QLatin1String(maskline::MaskOnText), Qt::CaseInsensitive) != 0) {
        ShowMessage(QStringLiteral("No mask data available"), forms::MsgStyle::Information,
                    QStringLiteral("Unable to perform mask test"));
        return;
    }
    if (!maskline::MasksInOrder()) {
        ShowMessage(QStringLiteral("The mask data is not in incrementing order of frequency"), forms::MsgStyle::Critical,
                    QStringLiteral("Mask Test Failure"));
        return;
    }
    bool hasData = false;
    // A true result covers both a pass and a pen with no data; hasData separates the two for the
    // report.
    if (maskline::TestPenAgainstMasks(pen, hasData)) {
        if (reportPass && hasData)
            ShowMessage(PenText(pen) + QStringLiteral(" is within mask"), forms::MsgStyle::Information, QStringLiteral("Mask Test Pass"));
        else if (reportPass)
            ShowMessage(PenText(pen) + QStringLiteral(" contains no data"), forms::MsgStyle::Critical, QStringLiteral("Mask Test Skipped"));
        // Abort mode 2 stops the script when the test does not fail, mode 1 when it fails; any
        // other value never stops it.
        if (abortMode == 2)
            ScriptReply::WritePurgedAbort();
        return;
    }
    if (reportFailure)
        ShowMessage(PenText(pen) + QStringLiteral(" is not within mask"), forms::MsgStyle::Critical, QStringLiteral("Mask Test Failure"));
    if (abortMode == 1)
        ScriptReply::WritePurgedAbort();
}

void OnStatusText()
{
    // The script's text goes to status panel 1 as sent, empty text included.
    SetPanel(1, GetRecordText());
}

void OnScriptShowLoop()
{
    // Zero closes the loop window; nonzero shows it only over an impedance or reactance document
    // and otherwise does nothing.
    if (GetRecordInteger(3, 1) == 0) {
        ScriptLoopView::Close();
        return;
    }
    frmDocument* document = ActiveDocument();
    if (document && (document->pgiTestType == TestType::Impedance || document->pgiTestType == TestType::Reactance))
        ScriptLoopView::Show();
}

}  // namespace DeviceModule
