// The pen page of both graph view options dialogs: each pen shown or hidden,
// locked or not, erased and coloured, and the buttons for all pens.
#include "GraphViewOptionsForm.h"

#include "DocumentTypes.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"
#include "maskline.h"

#include "forms/Events.h"
#include "forms/MessageBox.h"

namespace {

bool IsMaskPen(int pen)
{
    return pen == maskline::UpperMask || pen == maskline::LowerMask;
}

std::int16_t PenIndex(int pen)
{
    return static_cast<std::int16_t>(pen);
}

}  // namespace

void GraphViewOptionsForm::chkDisplay_Click(int Index)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    bool anyShown = false;
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen)
        anyShown = anyShown || forms::checkValue(chkDisplay[pen]) != 0;
    if (anyShown) {
        document->UpdatePenHide(PenIndex(Index), forms::checkValue(chkDisplay[Index]) == 0);
        return;
    }
    // The last shown pen was unticked: every pen is shown again.
    SetRow(chkDisplay, [](int) { return true; });
    document->DisplayAllPens();
    document->graphUpdateDisplayedPens();
    Redraw(*document);
}

void GraphViewOptionsForm::chkLock_Click(int Index)
{
    frmDocument* document = ReadyDocument();
    if (!document)
        return;
    if (forms::checkValue(chkLock[Index]) != 0) {
        document->UpdatePenLock(PenIndex(Index), true);
        return;
    }
    if (IsMaskPen(Index) && MasksOn(*document->sgGraph)) {
        // Ticking the box again locks the pen again through this handler.
        forms::setCheckValue(chkLock[Index], 1);
        Message(QStringLiteral("Disable mask before unlocking pen"), forms::MsgStyle::Critical, QStringLiteral("Masks Enabled"));
        return;
    }
    document->UpdatePenLock(PenIndex(Index), false);
}

void GraphViewOptionsForm::cmdErase_Click(int Index)
{
    frmDocument* document = Document();
    if (!document)
        return;
    if (document->GetPenLock(PenIndex(Index)) == 1) {
        Message(QStringLiteral("Unlock pen before data can be erased"), forms::MsgStyle::Critical, QStringLiteral("Pen Locked"));
        return;
    }
    if (Message(QStringLiteral("Delete pen ") + QString::number(Index + 1), forms::MsgStyle::OKCancel, QStringLiteral("Erase Data")) != forms::MsgResult::OK)
        return;
    // The question let other events run: the document may have gone.
    document = Document();
    if (!document)
        return;
    document->graphEraseLine(PenIndex(Index));
    document->graphResetPenName(PenIndex(Index));
    Redraw(*document);
    document->SetModified();
}

void GraphViewOptionsForm::cmdEraseAll_Click()
{
    if (!Document())
        return;
    if (Message(QStringLiteral("Erase all?"), forms::MsgStyle::OKCancel, QStringLiteral("Erase Data")) != forms::MsgResult::OK)
        return;
    frmDocument* document = Document();
    if (!document)
        return;
    // While masks are on, their pens are left alone even when unlocked.
    const bool masks = MasksOn(*document->sgGraph);
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen) {
        if (document->GetPenLock(PenIndex(pen)) != 0 || (masks && IsMaskPen(pen)))
            continue;
        document->graphEraseLine(PenIndex(pen));
        document->graphResetPenName(PenIndex(pen));
    }
    Redraw(*document);
    document->SetModified();
}

void GraphViewOptionsForm::cmdLockAll_Click()
{
    frmDocument* document = Document();
    if (!document)
        return;
    SetRow(chkLock, [](int) { return true; });
    document->LockAllPens();
}

void GraphViewOptionsForm::cmdUnlockAllPens_Click()
{
    frmDocument* document = Document();
    if (!document)
        return;
    // While masks are on, their pens stay locked, as the pen bar keeps them.
    const bool masks = MasksOn(*document->sgGraph);
    SetRow(chkLock, [masks](int pen) { return masks && IsMaskPen(pen); });
    document->UnlockAllPens();
    if (masks) {
        document->UpdatePenLock(maskline::UpperMask, true);
        document->UpdatePenLock(maskline::LowerMask, true);
    }
    document->UpdateToolBars();
}

void GraphViewOptionsForm::cmdDisplayAll_Click()
{
    frmDocument* document = Document();
    if (!document)
        return;
    SetRow(chkDisplay, [](int) { return true; });
    document->DisplayAllPens();
}

void GraphViewOptionsForm::ChoosePenColour(int Index)
{
    if (!Document())
        return;
    forms::CommonDialog& dialog = Main().dlgCommonDialog;
    dialog.Flags = 1;
    dialog.Color = static_cast<std::uint32_t>(SwatchColour(lblColour[Index]));
    if (!dialog.ShowColor())
        return;
    frmDocument* document = Document();
    if (!document)
        return;
    const auto colour = static_cast<std::int32_t>(dialog.Color);
    document->SetPenColour(PenIndex(Index), colour);
    SetSwatch(lblColour[Index], colour);
    // The sweep line of a running test keeps the current pen's colour.
    if (MainModule::gbfTesting)
        document->sgGraph->setVertLineAnnotationColor(0, document->sgGraph->SubsetColors(document->gCurrentPen));
}
