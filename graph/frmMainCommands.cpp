// The commands of the tool bar and of the Edit, View and Help menus: zoom
// history, cut, copy and paste of a pen, preferences, the bars, zoom extents,
// data-point marks, add text, the manuals, the web site and the about box.
// Each works on the active document and does nothing without one.
#include "frmMain.h"

#include "MainModuleGlobals.h"
#include "document/frmAddText.h"
#include "document/frmDocument.h"
#include "frmAbout.h"
#include "frmPreferences.h"
#include "instrument/InstrumentDialogs.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/MessageBox.h"
#include "forms/Services.h"
#include "frmTesmerMessage.h"

#include <QFileInfo>

#include <stdexcept>

namespace {

using forms::MsgStyle::Critical;
using forms::MsgStyle::Exclamation;
using forms::MsgStyle::Information;
using forms::MsgStyle::OKCancel;

}  // namespace

// Shared by every command that a document with giDocumentVersion above 1 refuses. Only the title
// changes, and it names the refused command.
void frmMain::RefuseNewFormat(const QString& strTitle)
{
    forms::the<frmTesmerMessage>().message(this, QStringLiteral("New data format. Please check for updates."),
                                           Information, strTitle);
}

// Each button runs its menu item's command through the item, so that a command
// waiting in DoEvents is started again by neither.
void frmMain::tbToolBar_ButtonClick(forms::ToolBarButton& Button)
{
    // Maps a button key to the name of its menu item. Keys match case-insensitively, so "zoom
    // extents" finds "Zoom Extents". A key not in the table does nothing.
    static const std::pair<const char*, const char*> commands[] = {
        {"New", "mnuFileNew"},
        {"Open", "mnuFileOpen"},
        {"Save", "mnuFileSave"},
        {"Export Data", "mnuFileExport"},
        {"Print", "mnuFilePrint"},
        {"Cut", "mnuEditCut"},
        {"Copy", "mnuEditCopy"},
        {"Paste", "mnuEditPaste"},
        {"GraphView", "mnuViewOptions"},
        {"Add Text", "mnuViewAddText"},
        {"Mark Points", "mnuViewMarkPoints"},
        {"Zoom Extents", "mnuViewZoomExtents"},
        {"Undo", "mnuEditUndo"},
        {"Redo", "mnuEditRedo"},
        {"Start Test", "mnuTestStart"},
        {"Stop Test", "mnuTestStopTest"},
        {"Repeat Test", "mnuTestRepeat"},
        {"Test Settings", "mnuTestSettings"},
        {"Connect Device", "mnuTestDevice"},
        {"Previous document", "mnuPreviousDocument"},
        {"Next document", "mnuNextDocument"},
        {"Help", "mnuManual"},
    };
    const QString key = Button.key();
    for (const auto& [name, item] : commands) {
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) != 0)
            continue;
        try {
            // A std::exception thrown by the command is swallowed here; other exception types pass
            // through.
            menuBar->item(QString::fromLatin1(item))->click();
        } catch (const std::exception&) {
            // A failing command leaves the tool bar as it was.
        }
        // Only the first matching row runs.
        return;
    }
}

// ---- Edit ----

void frmMain::mnuEditUndo_Click()
{
    // Zoom history belongs to the document; with no active document nothing happens.
    if (frmDocument* document = ActiveDocument())
        document->UndooZoom();
}

void frmMain::mnuEditRedo_Click()
{
    if (frmDocument* document = ActiveDocument())
        document->RedooZoom();
}

// The copy counts only if the clipboard then reads exactly the text CopyLineData returned.
// Otherwise the earlier text is put back, but only when the clipboard actually changed. The
// document then sniffs the clipboard again, if it is still loaded, so its paste state matches what
// is there.
bool frmMain::CopyPenToClipboard(frmDocument& document, const QString& strTitle)
{
    const QString before = forms::clipboardText();
    const QString copied = document.CopyLineData(document.gCurrentPen);
    if (forms::clipboardText() == copied)
        return true;
    if (forms::clipboardText() != before)
        forms::setClipboardText(before);
    if (document.isLoaded())
        document.SniffClipboardData();
    forms::the<frmTesmerMessage>().message(this, QStringLiteral("The pen could not be copied to the clipboard."),
                                           Critical, strTitle);
    return false;
}

void frmMain::mnuEditCopy_Click()
{
    frmDocument* document = ActiveDocument();
    // An empty pen makes Copy return silently, before any question about a running test.
    if (!document || !CurrentPenHasData())
        return;
    // True only while a test runs and the user chooses to cancel, so outside a test this never
    // stops the command.
    if (TestQuestionCancels())
        return;
    if (document->giDocumentVersion > 1) {
        RefuseNewFormat(QStringLiteral("Copy data not possible"));
        return;
    }
    CopyPenToClipboard(*document, QStringLiteral("Data Copy"));
}

void frmMain::mnuEditCut_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (TestQuestionCancels())
        return;
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    const std::int16_t pen = document->gCurrentPen;
    // Cutting an empty pen only resets its name and redraws: no confirmation, and the clipboard is
    // untouched.
    if (!CurrentPenHasData()) {
        document->graphResetPenName(pen);
        document->sgGraph->setSGactions(ChartAction::Redraw);
        return;
    }
    // A locked pen is neither erased nor copied: the clipboard keeps what it holds.
    if (document->GetPenLock(pen) == 1) {
        // The answer is not used; the cut ends either way.
        box.message(this, QStringLiteral("Pen locked!"), OKCancel, QStringLiteral("Data not deleted"));
        return;
    }
    if (document->giDocumentVersion > 1) {
        RefuseNewFormat(QStringLiteral("Copy data not possible"));
        return;
    }
    // The pen number is shown counting from 1. Any answer but OK leaves the pen and the clipboard
    // as they were.
    if (box.message(this, QStringLiteral("Delete pen ") + QString::number(pen + 1), OKCancel,
                    QStringLiteral("Data Cut")) != forms::MsgResult::OK)
        return;
    // The pen is erased only once its copy is on the clipboard.
    if (!CopyPenToClipboard(*document, QStringLiteral("Data Cut")))
        return;
    // Erase, then rename, then redraw, so the chart shows the pen already cleared.
    document->graphEraseLine(pen);
    document->graphResetPenName(pen);
    document->sgGraph->setSGactions(ChartAction::Redraw);
}

void frmMain::mnuEditPaste_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    // Overwriting is confirmed only when the pen holds data, and this is asked before the
    // running-test question.
    if (CurrentPenHasData() &&
        box.message(this, QStringLiteral("Paste over this pen?"), OKCancel, QStringLiteral("Data Paste")) == forms::MsgResult::Cancel)
        return;
    if (TestQuestionCancels())
        return;
    if (document->giDocumentVersion > 1) {
        RefuseNewFormat(QStringLiteral("Data paste not possible"));
        return;
    }
    // An empty optional means the clipboard text is longer than LineDataText::MaxTextLength.
    // Nothing is pasted, and the user gets the too-long message.
    const std::optional<QString> text = forms::clipboardText(LineDataText::MaxTextLength);
    if (!text) {
        box.message(this, LineDataText::TooLongMessage(), Critical, QStringLiteral("Paste error"));
        return;
    }
    document->PasteLineData(document->gCurrentPen, *text);
}

void frmMain::mnuPreferences_Click()
{
    forms::the<frmPreferences>().showModal(this);
}

// ---- View ----

void frmMain::mnuViewToolbar_Click()
{
    // The check is flipped first and the bar then follows the new check, so menu and bar cannot
    // disagree; the two handlers below work the same way.
    forms::MenuItem* entry = menuBar->item(QStringLiteral("mnuViewToolbar"));
    entry->setChecked(!entry->checked());
    tbToolBar->setVisible(entry->checked());
}

void frmMain::mnuViewPenBar_Click()
{
    forms::MenuItem* entry = menuBar->item(QStringLiteral("mnuViewPenBar"));
    entry->setChecked(!entry->checked());
    tbPenBar->setVisible(entry->checked());
}

void frmMain::mnuViewStatusBar_Click()
{
    forms::MenuItem* entry = menuBar->item(QStringLiteral("mnuViewStatusBar"));
    entry->setChecked(!entry->checked());
    sbStatusBar->setVisible(entry->checked());
}

void frmMain::mnuViewZoomExtents_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    // Stored zooms are dropped before the full view is drawn. The document is marked modified
    // because the view is part of it.
    document->RemoveStoredZooms(0);
    document->sgGraph->setSGactions(ChartAction::FullView);
    document->SetModified();
}

void frmMain::mnuViewMarkPoints_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    // The new state is the opposite of the menu check. It is written to the menu, the chart, the
    // tool-bar button (1 or 0) and the chart's own menu, so all four agree.
    const bool marked = !mnuViewMarkPoints->checked();
    mnuViewMarkPoints->setChecked(marked);
    chart::SciGraph& chart = *document->sgGraph;
    chart.setMarkDataPoints(marked);
    tbToolBar->button(ToolBarMarkPoints).setValue(marked ? 1 : 0);
    chart.setCustomMenuState(GraphMenuItem::MarkDataPoints, 0, marked ? 1 : 0);
    document->SetModified();
    chart.setSGactions(ChartAction::Redraw);
}

void frmMain::mnuViewAddText_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (document->giDocumentVersion > 1) {
        RefuseNewFormat(QStringLiteral("Add text not possible"));
        return;
    }
    forms::the<frmAddText>().showModal(this);
}

// ---- Help ----

// Opens a manual named by "Paths"/"Manual", or the file of that name in the
// program's folder.
void frmMain::OpenManual(const char* defaultName)
{
    // Used when the settings hold no "Paths"/"Manual" entry.
    const QString fallback = forms::App::path() + QLatin1Char('/') + QLatin1String(defaultName);
    const QString path =
        QString::fromStdString(MainModule::AppSettings().get("Paths", "Manual", fallback.toStdString()));
    // Both tests must pass: the path must be an existing file and the shell must open it.
    // Otherwise the message shows the path that was tried.
    if (QFileInfo(path).isFile() && forms::shellOpenDocument(path))
        return;
    forms::the<frmTesmerMessage>().message(this, QStringLiteral("The manual could not be opened:\r\n") + path,
                                           Exclamation, QStringLiteral("User Manual"));
}

void frmMain::mnuManual_Click()
{
    OpenManual("UserManual.pdf");
}

void frmMain::mnuInterimManual_Click()
{
    OpenManual("R41Annex1.pdf");
}

void frmMain::mnuHelpOnLine_Click()
{
    // The web address comes from InstrumentDialogs; a failure to open it is not reported here.
    forms::shellOpenWebAddress(InstrumentDialogs::MakerWebAddress());
}

void frmMain::mnuHelpAbout_Click()
{
    forms::the<frmAbout>().showModal(this);
}
