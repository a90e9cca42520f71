// The document side of the main window: making, opening, saving, arranging and
// closing documents, the File menu and the recent-file list.
#include "frmMain.h"

#include "DefaultFolders.h"
#include "DocumentCollection.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "document/frmExportData.h"
#include "document/frmFileProperties.h"
#include "document/frmPrintDialog.h"
#include "frmOptionsTestType.h"
#include "frmPreferences.h"
#include "instrument/DeviceModule.h"

#include "common/NumberText.h"
#include "common/PathText.h"
#include "common/SettingsStore.h"
#include "common/WholeFileRead.h"
#include "ferrow/FerrowClient.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

constexpr int kInformation = 64, kStop = 16, kExclamation = 48;

// An empty path never matches, not even another empty one, so empty recent-file slots and untitled
// documents never count as the same file. Other pairs are compared by r41::samePath.
bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return r41::samePath(a.toStdString(), b.toStdString());
}

// A case-insensitive substring test, not a suffix test: "plot.GAD.bak" matches ".gad".
bool containsAny(const QString& path, std::initializer_list<const char*> parts)
{
    for (const char* part : parts) {
        if (path.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace

// Returns the 1-based position of the active document, or 0 when there is none. The scan runs from
// the end and compares keys case-insensitively.
int frmMain::GetCurrentDocumentIndex()
{
    frmDocument* active = ActiveDocument();
    DocumentCollection* documents = MainModule::gcolDocuments.get();
    if (!active || !documents || documents->Count() == 0)
        return 0;
    for (int i = documents->Count(); i >= 1; --i) {
        if (documents->Item(i)->gstrKey.compare(active->gstrKey, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

// Wraps around. With 3 documents, i 2 gives 3; i 3 or i 0 (not found) gives 1.
void frmMain::ActivateNextDocument()
{
    DocumentCollection* documents = MainModule::gcolDocuments.get();
    // With fewer than two documents there is nothing to switch to.
    if (!documents || documents->Count() < 2)
        return;
    const int i = GetCurrentDocumentIndex();
    activate(documents->Item(i < documents->Count() && i > 0 ? i + 1 : 1));
}

void frmMain::ActivatePreviousDocument()
{
    DocumentCollection* documents = MainModule::gcolDocuments.get();
    if (!documents || documents->Count() < 2)
        return;
    const int i = GetCurrentDocumentIndex();
    // Wraps the other way. With 3 documents, i 3 gives 2; i 1 or i 0 gives 3.
    activate(documents->Item(i < 2 ? documents->Count() : i - 1));
}

// The previous document gets Form_Deactivate only if it is a different one and still loaded.
// Activating the same document twice deactivates nothing.
void frmMain::DocumentActivated(frmDocument* document)
{
    if (lastActive_ && lastActive_ != document && lastActive_->isLoaded())
        lastActive_->Form_Deactivate();
    lastActive_ = document;
}

void frmMain::ShowOutOfMemoryMessage()
{
    forms::the<frmTesmerMessage>().message(this, QStringLiteral("Please close some document windows and try again"),
                                           kInformation, QStringLiteral("Out of memory!"));
}

// A new document window, numbered and shown, not yet in the collection.
frmDocument* frmMain::CreateDocument()
{
    // The counter always advances, then skips keys still in the collection. With the count at 2
    // and "Doc3" still open, the new document becomes Document 4.
    ++MainModule::glDocumentCount;
    // A document that refused Close All keeps its number: skip numbers in use.
    while (MainModule::gcolDocuments &&
           MainModule::gcolDocuments->Contains(QStringLiteral("Doc") + QString::number(MainModule::glDocumentCount)))
        ++MainModule::glDocumentCount;
    // documents_ owns every document made; the collection only lists them.
    documents_.push_back(std::make_unique<frmDocument>());
    frmDocument* document = documents_.back().get();
    document->setMdiChild(this);
    // Pending events run here, before the caption and key are set.
    forms::DoEvents();
    document->setCaption(QStringLiteral("Document ") + QString::number(MainModule::glDocumentCount));
    // The "DocN" key is what the collection stores and what the skip loop above looks for.
    document->gstrKey = QStringLiteral("Doc") + QString::number(MainModule::glDocumentCount);
    document->show(this);
    activate(document);
    return document;
}

// Any std::exception from creation, setup or adding to the collection is reported as out of
// memory. A document already shown is unloaded again, so none is left outside the collection.
frmDocument* frmMain::LoadNewDoc()
{
    frmDocument* document = nullptr;
    try {
        document = CreateDocument();
        document->graphConfigureTestType(MainModule::giNewTestType);
        document->graphConfigureFrequncyView(false);
        document->graphSetDefaultApperance();
        document->graphResetData();
        if (!MainModule::gcolDocuments || !MainModule::gcolDocuments->Add(document, document->gstrKey))
            throw std::runtime_error("document collection");
        document->sgGraph->setSGactions(ChartAction::Redraw);
        return document;
    } catch (const std::exception&) {
        if (document && document->isLoaded()) {
            // The allow flag is raised only around this unload and lowered straight after it.
            MainModule::gbfAllowDocumentUnload = true;
            document->unload();
            MainModule::gbfAllowDocumentUnload = false;
        }
        ShowOutOfMemoryMessage();
        return nullptr;
    }
}

// Like LoadNewDoc but with no test-type, view or data setup. The caller fills the chart, as
// LoadExistingDocument does by reading a file.
frmDocument* frmMain::LoadNewCleanDoc()
{
    frmDocument* document = nullptr;
    try {
        document = CreateDocument();
        if (!MainModule::gcolDocuments || !MainModule::gcolDocuments->Add(document, document->gstrKey))
            throw std::runtime_error("document collection");
        document->sgGraph->setSGactions(ChartAction::Redraw);
        return document;
    } catch (const std::exception&) {
        if (document && document->isLoaded()) {
            MainModule::gbfAllowDocumentUnload = true;
            document->unload();
            MainModule::gbfAllowDocumentUnload = false;
        }
        ShowOutOfMemoryMessage();
        return nullptr;
    }
}

// Returns the 1-based position of the last document showing this file, or -1 when none does. The
// loop does not stop at the first match.
int frmMain::FindDocumentByFile(const QString& path)
{
    int found = -1;
    DocumentCollection* documents = MainModule::gcolDocuments.get();
    if (!documents)
        return found;
    for (int i = 1; i <= documents->Count(); ++i) {
        if (samePath(documents->Item(i)->GetFileName(), path))
            found = i;
    }
    return found;
}

bool frmMain::LoadExistingDocument(const QString& strFileName)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    // Whether the file may be read is the chart's reader's to say, on the file
    // it opens; this look only tells a name that leads nowhere.
    if (!QFileInfo::exists(strFileName)) {
        box.message(this, QStringLiteral("File not found ") + strFileName, kInformation, QStringLiteral("Open Error"));
        return false;
    }
    frmDocument* target = nullptr;
    const int match = FindDocumentByFile(strFileName);
    if (match < 0) {
        target = LoadNewCleanDoc();
    } else {
        // When the file is already open, reloading reuses that document. Declining returns false
        // with the document untouched.
        if (box.message(this, QStringLiteral("Do you want to reload the file?"), 4 + kInformation,
                        QStringLiteral("File already open")) != 6)
            return false;
        target = MainModule::gcolDocuments->Item(match);
    }
    if (!target)
        return false;

    r41::ReadRefusal refusal;
    // A failed read unloads the target, even when it was an already-open document being reloaded.
    // The reader's reason is added on a new line when it gives one.
    if (!target->sgGraph->SGloadfromfile(strFileName, &refusal)) {
        target->sgGraph->setSGactions(ChartAction::Redraw);
        MainModule::gbfAllowDocumentUnload = true;
        target->unload();
        MainModule::gbfAllowDocumentUnload = false;
        const QString reason = refusal ? QLatin1Char('\n') + r41::readRefusalText(refusal) : QString();
        box.message(this, QStringLiteral("File of unknown data format") + reason, kStop,
                    QStringLiteral("File Load Error"));
        return false;
    }
    try {
        // Pending events may close the document, hence the isLoaded check before it is used again.
        forms::DoEvents();
        target->graphUpdateStyle();
        // Only a file that was read successfully enters the recent-file list.
        UpdateQuickFileList(strFileName);
        target->InitialiseSettings(strFileName, strFileName);
        if (!target->isLoaded())
            return false;   // closed while pending events ran
        target->sgGraph->setVisible(true);
        activate(target);

        chart::SciGraph& chart = *target->sgGraph;
        chart.setWorkingTable(ChartTable::VersionTable);
        // A version table without exactly two columns is reset to one row holding "1", so such a
        // file counts as version 1.
        if (chart.TAColumns() != 2) {
            chart.setTARows(1);
            chart.setTAColumns(2);
            chart.setTAText(0, 0, QStringLiteral("1"));
        }
        const QString version = chart.TAText(0, 0);
        // A version cell that is not a number throws. The catch returns false, but the document
        // stays open.
        const auto number = r41::textToInt16(version.toStdString());
        if (!number)
            throw std::invalid_argument("version cell");
        target->giDocumentVersion = *number;
        // Any text other than exactly "1" makes the document view-only and greys its editing menu
        // items. The stored giDocumentVersion is what the other commands check when they refuse.
        if (version != QLatin1String("1")) {
            box.message(this, QStringLiteral("You may only view this document"), kInformation,
                        QStringLiteral("This document is of a different format"));
            using namespace GraphMenuItem;
            for (int item : {ViewOptions, AddText, PztAnalysis, ViewMenu, PhaseMenu, Cut, Copy, Export})
                chart.setCustomMenu(item, 0, ChartCode::MenuGreyed);
        }
        // The mask table is left as the working table.
        chart.setWorkingTable(ChartTable::MaskTable);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// All four path settings must be non-empty. On the first empty one this returns false without
// making any folder.
bool frmMain::boolArePathsSet()
{
    const r41::SettingsStore settings = MainModule::AppSettings();
    QStringList folders;
    for (const char* key : {"PlotFiles", "ExportFiles", "UpdateFiles", "ScriptFiles"})
        folders << QString::fromStdString(settings.get("Paths", key, ""));
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            return false;
    }
    // The folders named in the preferences are made when they are missing.
    frmPreferences::MakeFolders(folders);
    return true;
}

namespace {

constexpr int kRecentFiles = 3;

std::string RecentFileKey(int i) { return "File" + std::to_string(i); }

// Always returns three entries, for keys File1 to File3 matched case-insensitively; a missing key
// gives an empty string.
QStringList RecentFilesOf(const r41::SettingsStore::Entries& entries)
{
    QStringList files;
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString key = QString::fromStdString(RecentFileKey(i));
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return key.compare(QString::fromStdString(e.first), Qt::CaseInsensitive) == 0;
        });
        files << (entry != entries.end() ? QString::fromStdString(entry->second) : QString());
    }
    return files;
}

// The list with a file recorded: a file not listed goes to the top.
QStringList WithRecentFile(const QStringList& files, const QString& path)
{
    // A listed path leaves the list unchanged. Otherwise the path goes first and the third drops
    // out: {A,B,C} with D gives {D,A,B}, and with B stays {A,B,C}. This relies on the input
    // holding three entries.
    const bool listed = std::any_of(files.begin(), files.end(), [&](const QString& f) { return samePath(f, path); });
    return listed ? files : QStringList{path, files[0], files[1]};
}

}  // namespace

QStringList frmMain::StoredRecentFiles()
{
    return RecentFilesOf(MainModule::RecentFileSettings().entries("QuickOpen"));
}

QStringList frmMain::StoreRecentFile(const QString& strFilePathName)
{
    QStringList files;
    // Runs inside the locked update on the entries as read. It returns false when the list is
    // unchanged and true after rewriting the entries.
    const auto record = [&](r41::SettingsStore::Entries& entries) {
        const QStringList stored = RecentFilesOf(entries);
        files = WithRecentFile(stored, strFilePathName);
        if (files == stored)
            return false;
        // The section is cleared and rewritten as File1 to File3, so any other key in it is
        // dropped.
        entries.clear();
        for (int i = 1; i <= kRecentFiles; ++i)
            entries.emplace_back(RecentFileKey(i), files[i - 1].toStdString());
        return true;
    };
    // A list that cannot be stored (the failure is told to the user once) is
    // still shown; without the lock it is made from the list as read.
    if (!MainModule::RecentFileSettings().updateSection("QuickOpen", record) && files.isEmpty())
        files = WithRecentFile(StoredRecentFiles(), strFilePathName);
    return files;
}

void frmMain::UpdateQuickFileList(const QString& strFilePathName)
{
    // An empty path only refreshes the menu from the stored list, without recording anything.
    const QStringList captions =
        strFilePathName.isEmpty() ? StoredRecentFiles() : StoreRecentFile(strFilePathName);
    bool any = false;
    for (int i = 1; i <= kRecentFiles; ++i) {
        // Recent-file items are indexed from 1. An empty slot is hidden and disabled, and the
        // separator shows only when at least one slot has a file.
        forms::MenuItem* entry = mnuFileMRU[i];
        const QString caption = captions[i - 1];
        entry->setCaption(caption);
        entry->setVisible(!caption.isEmpty());
        entry->setEnabled(!caption.isEmpty());
        any = any || !caption.isEmpty();
    }
    mnuFileBar4->setVisible(any);
}

void frmMain::MDIForm_OLEDragDrop(const QStringList& files)
{
    for (const QString& file : files)
        OpenFileByExtension(file);
}

void frmMain::OpenFileByExtension(const QString& path)
{
    // Plot files open as documents and .tvs files go to the script checker. Any other file is
    // ignored.
    if (containsAny(path, {".gzd", ".gad", ".gxd"})) {
        LoadExistingDocument(path);
        return;
    }
    if (containsAny(path, {".tvs"}))
        RunCheckedScript(path);
}

// Checks a script and runs it, or shows the checker's report. Without the
// checker the script is not run, and the user is told why.
void frmMain::RunCheckedScript(const QString& path)
{
    frmTesmerMessage& box = forms::the<frmTesmerMessage>();
    // Without the checker no script runs, and the message gives the checker's creation failure.
    if (!Ferrow().isCreated()) {
        box.message(this,
                    QStringLiteral("The script cannot be checked: the script checker control could not be created: ") +
                        QString::fromStdString(Ferrow().creationFailure()),
                    48, QStringLiteral("Script checker"));
        return;
    }
    // The checker's result chooses what happens: 0 runs the script, 1 asks about warnings, 2 or 3
    // shows the error messages. Any other value does nothing. The instrument's firmware version is
    // passed to the checker.
    const std::int16_t result =
        Ferrow().ProcessScript(path.toStdString(), DeviceModule::state().gdblFirmwareVersion);
    if (result == 0) {
        RunScriptFile(path);
    } else if (result == 1) {
        // An answer equal to 1 runs the script; any other answer shows the messages instead.
        if (box.message(this, QStringLiteral("Warnings encountered, do you wish to procede?"), 1,
                        QStringLiteral("Script warning messages")) == 1)
            RunScriptFile(path);
        else
            ShowScriptMessages();
    } else if (result == 2 || result == 3) {
        box.message(this, QStringLiteral("Errors found in script, click OK to view messages"), 0,
                    QStringLiteral("Script Error messages"));
        ShowScriptMessages();
    }
}

bool frmMain::TestQuestionCancels()
{
    // The question is asked only while a test runs, because of the short-circuit.
    return MainModule::gbfTesting && QuestionTestCancel();
}

void frmMain::mnuFileNew_Click()
{
    if (TestQuestionCancels())
        return;
    // If the instrument offers only one test type, that type is used. When it offers both or
    // neither, the dialog chooses and sets giNewTestType.
    const InstrumentState& instrument = DeviceModule::state();
    if (instrument.bfAmplitudeTestsAvailable && !instrument.bfImpedanceTestsAvailable)
        MainModule::giNewTestType = TestType::Amplitude;
    else if (instrument.bfImpedanceTestsAvailable && !instrument.bfAmplitudeTestsAvailable)
        MainModule::giNewTestType = TestType::Impedance;
    else
        forms::the<frmOptionsTestType>().showModal(this);
    forms::DoEvents();
    // A test type of 0 makes no document.
    if (MainModule::giNewTestType == 0)
        return;
    if (frmDocument* document = LoadNewDoc()) {
        document->gbfSendZoom = true;
        document->graphSetDefaultView();
        document->sgGraph->setVisible(true);
    }
}

// A selection without NUL characters is a single path, split at the last slash of either kind. For
// example, "C:\plots\a.gad" gives folder "C:\plots\" and name "a.gad", and a path with no slash
// gives folder "" and the whole name. A NUL-separated selection gives its first part plus "/" as
// folder and each non-empty later part as a name.
QString frmMain::SplitFileSelection(const QString& selection, QStringList& names)
{
    names.clear();
    if (!selection.contains(QChar(0))) {
        const int separator =
            static_cast<int>(std::max(selection.lastIndexOf(QLatin1Char('/')), selection.lastIndexOf(QLatin1Char('\\'))));
        names << selection.mid(separator + 1).trimmed();
        return selection.left(separator + 1).trimmed();
    }
    const QStringList parts = selection.split(QChar(0));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!parts[i].trimmed().isEmpty())
            names << parts[i].trimmed();
    }
    return parts[0].trimmed() + QLatin1Char('/');
}

void frmMain::mnuFileOpen_Click()
{
    if (TestQuestionCancels())
        return;
    forms::CommonDialog& dialog = dlgCommonDialog;
    dialog.CancelError = true;
    dialog.Filter = QStringLiteral("All plot files(*.*)|*.*|Amplitude plot files(*.gad)|*.gad|Impedance plot "
                                   "files(*.gzd)|*.gzd|Reactance plot files(*.gxd)|*.gxd");
    dialog.InitDir = DefaultFolders::Stored(DefaultFolders::Kind::Plots);
    dialog.FileName.clear();
    dialog.DialogTitle = QStringLiteral("Open Plot file");
    // Multiple selection is switched off again right after the dialog, so later users of the
    // shared dialog get single selection.
    dialog.AllowMultiSelect = true;
    forms::DoEvents();
    const bool chosen = dialog.ShowOpen();
    dialog.AllowMultiSelect = false;
    if (!chosen)
        return;
    QStringList names;
    const QString folder = SplitFileSelection(dialog.FileName, names);
    for (const QString& name : names) {
        // The first file that throws shows two messages and stops the rest from opening.
        try {
            OpenFileByExtension(folder + name);
        } catch (const std::exception& failure) {
            frmTesmerMessage& box = forms::the<frmTesmerMessage>();
            box.message(this, QStringLiteral("Error loading file"), 0, QStringLiteral("File load Error"));
            box.message(this, QStringLiteral("File Open Error: ") + QString::fromUtf8(failure.what()), kExclamation,
                        QStringLiteral("Open Error"));
            return;
        }
    }
}

void frmMain::mnuFileClose_Click()
{
    if (frmDocument* document = ActiveDocument())
        document->unload();
}

void frmMain::mnuFileSave_Click()
{
    SaveActiveDocument(false);
}

void frmMain::mnuFileSaveAs_Click()
{
    SaveActiveDocument(true);
}

void frmMain::SaveActiveDocument(bool saveAs)
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    // The format refusal comes before the running-test question. Mark Points, the Edit commands
    // and Export order these checks differently.
    if (document->giDocumentVersion > 1) {
        RefuseNewFormat(QStringLiteral("File save not possible"));
        return;
    }
    if (TestQuestionCancels())
        return;
    document->fileSave(saveAs, false);
}

void frmMain::mnuFileSaveAll_Click()
{
    if (TestQuestionCancels() || !MainModule::gcolDocuments)
        return;
    // Works on a copy of the collection's list, so saving cannot disturb the loop.
    const std::vector<frmDocument*> documents = MainModule::gcolDocuments->Items();
    for (frmDocument* document : documents) {
        // A document of a newer format is only viewed here: writing it would lose what this version cannot read.
        if (document->giDocumentVersion > 1) {
            forms::the<frmTesmerMessage>().message(
                this, document->caption() + QStringLiteral(": New data format. Please check for updates."),
                kInformation, QStringLiteral("File save not possible"));
            continue;
        }
        bool saveAs = false;
        // Each document is saved in place, without Save As.
        document->fileSave(saveAs, false);
    }
}

void frmMain::mnuFileProperties_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    frmFileProperties& properties = forms::the<frmFileProperties>();
    properties.ShowDetails(document);
    properties.showModal(this);
}

void frmMain::mnuFilePrint_Click()
{
    frmDocument* document = ActiveDocument();
    // Printing needs an active document and no cancelled test question.
    if (!document || TestQuestionCancels())
        return;
    frmPrintDialog& print = forms::the<frmPrintDialog>();
    print.SetGraph(document->sgGraph.get());
    print.showModal(this);
}

void frmMain::mnuFileExport_Click()
{
    frmDocument* document = ActiveDocument();
    if (!document)
        return;
    if (document->giDocumentVersion > 1) {
        RefuseNewFormat(QStringLiteral("Export data not possible"));
        return;
    }
    if (TestQuestionCancels())
        return;
    frmExportData& exportData = forms::the<frmExportData>();
    exportData.UpdateDialog();
    exportData.showModal(this);
}

void frmMain::mnuFileMRU_Click(int Index)
{
    // The item's caption is the stored path, so a renamed or removed file reaches the not-found
    // message in LoadExistingDocument.
    LoadExistingDocument(mnuFileMRU[Index]->caption());
}

void frmMain::mnuFileExit_Click()
{
    // Exits by unloading the main window itself.
    unload();
}

void frmMain::mnuWindowCloseAll_Click()
{
    // The allow flag covers every unload in the loop. Documents close from last to first.
    MainModule::gbfAllowDocumentUnload = true;
    if (MainModule::gcolDocuments) {
        const std::vector<frmDocument*> documents = MainModule::gcolDocuments->Items();
        for (auto it = documents.rbegin(); it != documents.rend(); ++it)
            (*it)->unload();
    }
    MainModule::gbfAllowDocumentUnload = false;
    // Numbering starts again only when no document is left to keep its number.
    if (!MainModule::gcolDocuments || MainModule::gcolDocuments->Count() == 0)
        MainModule::glDocumentCount = 0;
}

// Each Window command passes its own layout mode to Arrange.
void frmMain::mnuWindowCascade_Click() { Arrange(forms::ArrangeMode::Cascade); }
void frmMain::mnuWindowTileHorizontal_Click() { Arrange(forms::ArrangeMode::TileHorizontal); }
void frmMain::mnuWindowTileVertical_Click() { Arrange(forms::ArrangeMode::TileVertical); }
void frmMain::mnuWindowArrangeIcons_Click() { Arrange(forms::ArrangeMode::ArrangeIcons); }
