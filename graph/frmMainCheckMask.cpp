// Test > Check Mask: the active document's current pen against its upper and
// lower mask.
#include "frmMain.h"

#include "document/frmDocument.h"
#include "document/maskline.h"

#include "forms/App.h"
#include "frmTesmerMessage.h"

// Refusals come in a fixed order: no active document returns silently, then a newer format, then
// masks out of frequency order, then a mask table whose first cell does not match MaskOnText
// (compared case-insensitively). Only after all of these is the pen tested.
void frmMain::mnuCheckMask_Click()
{
    constexpr int kInformation = 64, kStop = 16;
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    const QString refused = QStringLiteral("Unable to perform mask test");
    if (document->giDocumentVersion > 1) {
        RefuseNewFormat(refused);
        return;
    }
    if (!maskline::MasksInOrder()) {
        box.message(this, QStringLiteral("The mask data is not in incrementing order of frequency"), kStop,
                    QStringLiteral("Mask Test Failure"));
        return;
    }
    chart::SciGraph& chart = *document->sgGraph;
    // TAText reads the working table, so the mask table must be selected before cell (0,0) is read
    // as the on/off marker.
    chart.setWorkingTable(ChartTable::MaskTable);
    if (chart.TAText(0, 0).compare(QLatin1String(maskline::MaskOnText), Qt::CaseInsensitive) != 0) {
        box.message(this, QStringLiteral("No mask data available"), kInformation, refused);
        return;
    }
    bool hasData = false;
    // There are three outcomes: not within fails; within with points passes; within with no points
    // is reported as skipped.
    const bool within = maskline::TestPenAgainstMasks(document->gCurrentPen, hasData);
    // Pens are shown counting from 1, so gCurrentPen 0 reads "Pen 1".
    const QString pen = QStringLiteral("Pen ") + QString::number(document->gCurrentPen + 1);
    if (!within)
        box.message(this, pen + QStringLiteral(" is not within mask"), kStop, QStringLiteral("Mask Test Failure"));
    else if (hasData)
        box.message(this, pen + QStringLiteral(" is within mask"), kInformation, QStringLiteral("Mask Test Pass"));
    else
        box.message(this, pen + QStringLiteral(" contains no data"), kStop, QStringLiteral("Mask Test Skipped"));
}
