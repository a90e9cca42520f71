// The main window: load and unload, the recent-file list, opening files,
// File > New, the save question on closing, numbering and the Window menu.
#include "TarnveilFixture.h"

#include "DialogRegistry.h"
#include "frmPreferences.h"
#include "instrument/DeviceModule.h"

#include "forms/App.h"
#include "forms/Keys.h"
#include "forms/Twips.h"
#include "testing/PipeWithoutWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QSet>

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test can queue answers for the program's message boxes and dialogs on `script` and read
// back, through seen(), what was asked.
class MainWindowTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;

    // Makes a document of the kind, saves it as a plot under the name and closes it, returning the
    // path; the folder defaults to the "plots" temporary folder.
    QString SavedPlot(std::int16_t kind, const QString& name, QString folder = {})
    {
        if (folder.isEmpty())
            folder = TempFolder("plots");
        frmDocument* doc = NewDocument(kind);
        QString file = folder + "/" + name;
        EXPECT_TRUE(doc->fileSavePlot(file));
        Close(doc);
        return file;
    }
    void Close(frmDocument* doc)
    {
        // Cleared first so the unload asks no save question; gbfAllowDocumentUnload is raised just
        // around the call because a document whose chart lacks the focus refuses to unload without
        // it (see DocumentWithoutFocusRefusesUnlessTheProgramCloses).
        doc->gbfModified = false;
        MainModule::gbfAllowDocumentUnload = true;
        doc->unload();
        MainModule::gbfAllowDocumentUnload = false;
    }
    QStringList RecentFiles()
    {
        QStringList captions;
        // Entries 1 to 3; a hidden entry counts as an empty string so each place in the list keeps
        // its position.
        for (int i = 1; i <= 3; ++i)
            captions << (main->mnuFileMRU[i]->visible() ? main->mnuFileMRU[i]->caption() : QString());
        return captions;
    }
    int DocumentCount() { return MainModule::gcolDocuments->Count(); }
};

// ---- load and unload ----

TEST_F(MainWindowTest, LoadOpensTheFirstInstrumentFound)
{
    // The fixture is set up again without loading, so the instances and settings below are in
    // place before LoadMainWindow reads them.
    TearDown();
    loadInSetUp = false;
    SetUp();
    device->openableInstances = {3, 5};
    AppSettings().set("privilege", "TestSchedule", "1");
    LoadMainWindow();
    // Share access is enabled, and the search configured instance 0 first and ended on 3, the
    // lowest instance listed as openable.
    EXPECT_EQ(device->shareAccess, 1);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(device->configuredInstance, 3);
    EXPECT_EQ(device->calls.front(), "SetConfiguration Quillon 1 0 0 ''");
    EXPECT_EQ(main->sbStatusBar->text(1), "Connected");
}

TEST_F(MainWindowTest, MissingFoldersAreAskedForBeforeTheWindowShows)
{
    TearDown();
    loadInSetUp = false;
    SetUp();
    // With a folder path removed from the settings, loading asks for the paths before the main
    // window shows: a message, answered by button(1), then the preferences form.
    AppSettings().removeKey("Paths", "ScriptFiles");
    script.button(1);
    int tabShown = -1;
    script.operate([&](const forms::ModalRequest& request) {
        EXPECT_FALSE(main->isVisible());
        auto* preferences = static_cast<frmPreferences*>(request.form);
        // The tab is read while the form is up, before the close below lets the load go on.
        tabShown = preferences->SSTab1->currentIndex();
        preferences->closeRequested();
    });
    LoadMainWindow();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].text, "Please enter the paths to your files.");
    EXPECT_EQ(script.seen()[0].title, "Paths not set");
    EXPECT_EQ(script.seen()[1].form, &forms::the<frmPreferences>());
    EXPECT_EQ(tabShown, frmPreferences::FilePathsTab);
    // Closed without OK while a folder was missing: the folders shown are stored and made.
    const QString scripts = QString::fromStdString(AppSettings().get("Paths", "ScriptFiles"));
    EXPECT_TRUE(scripts.endsWith("/Morvane/Script"));
    EXPECT_TRUE(QFileInfo(scripts).isDir());
}

// A dialog of the program that records when it unloads.
class RecordingDialog : public forms::Form {
public:
    // The log is held by reference, so it must outlive the dialog: the test declares the log
    // before the dialogs, and locals are destroyed in reverse order.
    RecordingDialog(const QString& name, std::vector<QString>& log) : forms::Form(name), log_(log) {}

protected:
    void createControls(QWidget*) override {}
    void Form_Unload(bool&) override { log_.push_back(name()); }

private:
    std::vector<QString>& log_;
};

TEST_F(MainWindowTest, UnloadOrderWithACancellingDocument)
{
    std::vector<QString> unloaded;
    std::vector<std::unique_ptr<RecordingDialog>> dialogs;
    for (const char* name : {"frmGvsB", "frmSettings", "frmAbout", "frmOptions", "GraphViewXRGB", "frmExportImage"}) {
        dialogs.push_back(std::make_unique<RecordingDialog>(name, unloaded));
        DialogRegistry::Register(name, dialogs.back().get());
        // frmAbout is registered but not loaded, and the expected unload log leaves it out: the
        // unload passes it by.
        if (QString(name) != "frmAbout")
            dialogs.back()->load();
    }
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->SetModified();

    // Button 2 cancels the save question, and the cancelled unload leaves the window loaded, no
    // dialog unloaded and the link open.
    script.button(2);   // Cancel at "Save before closing"
    EXPECT_FALSE(main->unload());
    EXPECT_TRUE(main->isLoaded());
    EXPECT_TRUE(unloaded.empty());
    EXPECT_TRUE(device->IsOpen());
    // The flag the unload raised stays up after the cancel.
    EXPECT_TRUE(MainModule::gbfAllowDocumentUnload);

    doc->gbfModified = false;
    // Normal state, so the placement is stored with State "0".
    main->setWindowState(forms::StateNormal);
    EXPECT_TRUE(main->unload());
    // The dialogs unload in this order, not in the order they were registered.
    EXPECT_EQ(unloaded, (std::vector<QString>{"frmSettings", "frmOptions", "GraphViewXRGB", "frmGvsB",
                                              "frmExportImage"}));
    EXPECT_FALSE(device->IsOpen());
    // The placement and the test settings are read back from the store named "Tarnveil".
    const r41::SettingsStore placement("Tarnveil");
    EXPECT_TRUE(placement.contains("Window", "Left"));
    EXPECT_EQ(placement.get("Window", "State"), "0");
    EXPECT_TRUE(placement.contains("Window", "Width"));
    EXPECT_TRUE(placement.contains("Device", "iNumPoints"));   // test settings saved
    for (auto& dialog : dialogs)
        DialogRegistry::Unregister(dialog->name());
}

TEST_F(MainWindowTest, MaximisedWindowKeepsItsNormalSize)
{
    AppSettings().set("Window", "Width", "7777");
    // While maximised, saving the position writes State "2" and Top but leaves the stored Width,
    // so the normal size survives.
    main->setWindowState(forms::StateMaximized);
    main->SaveMainWindowPosition();
    EXPECT_EQ(AppSettings().get("Window", "State"), "2");
    EXPECT_EQ(AppSettings().get("Window", "Width"), "7777");
    EXPECT_TRUE(AppSettings().contains("Window", "Top"));
}

// ---- recent files ----

TEST_F(MainWindowTest, RecentFileList)
{
    const QString a = SavedPlot(TestType::Impedance, "a.gzd");
    const QString b = SavedPlot(TestType::Impedance, "b.gzd");
    const QString c = SavedPlot(TestType::Impedance, "c.gzd");
    const QString d = SavedPlot(TestType::Impedance, "d.gzd");
    // Saving a plot through fileSavePlot adds nothing to the list; here only UpdateQuickFileList
    // does.
    EXPECT_EQ(RecentFiles(), (QStringList{"", "", ""}));
    EXPECT_FALSE(main->mnuFileBar4->visible());
    main->UpdateQuickFileList(a);
    main->UpdateQuickFileList(b);
    // The newest file goes first.
    EXPECT_EQ(RecentFiles(), (QStringList{b, a, ""}));
    EXPECT_TRUE(main->mnuFileBar4->visible());
    main->UpdateQuickFileList(a);   // already listed: keeps its place
    EXPECT_EQ(RecentFiles(), (QStringList{b, a, ""}));
    main->UpdateQuickFileList(c);
    main->UpdateQuickFileList(d);
    // Three places: after c and d, a falls off the end.
    EXPECT_EQ(RecentFiles(), (QStringList{d, c, b}));

    // Another copy adds a file: the stored list feeds entries 2 and 3.
    r41::SettingsStore(QFileInfo(forms::App::exeName()).completeBaseName().toStdString())
        .set("QuickOpen", "File1", a.toStdString());
    // With File1 changed to a, the stored list reads a, c, b; b + "x" goes in front and pushes b
    // off, giving b + "x", a, c.
    main->UpdateQuickFileList(b + "x");
    EXPECT_EQ(RecentFiles(), (QStringList{b + "x", a, c}));

    // The list is taken after an update with an empty name, and clicking entry 2 opens the file in
    // the second place, stored[1]: menu entries count from 1, the list from 0.
    main->UpdateQuickFileList("");
    const QStringList stored = RecentFiles();
    main->mnuFileMRU[2]->click();
    EXPECT_EQ(main->ActiveDocument()->GetFileName(), stored[1]);
}

// Two copies of the program record files at the same moment, round after
// round: each reads, changes and writes the stored list under the settings'
// lock, so the list keeps both files of every round.
TEST_F(MainWindowTest, TwoCopiesRecordingFilesAtOnceKeepEachOthersEntries)
{
    const QString folder = TempFolder("recent");
    const auto file = [&](char copy, int round) { return folder + '/' + copy + QString::number(round) + ".gzd"; };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The pipe is a start gate: each child closes its copy of the write end and blocks in read
        // until the parent closes its own, when read sees end of file and both children go on
        // together.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> copies;
        for (const char copy : {'a', 'b'}) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char byte;
                (void)::read(go[0], &byte, 1);   // both start when the pipe closes
                // The child records its file and then leaves with _exit, so the exit handlers and
                // static destructors of the copied test process do not run in it.
                frmMain::StoreRecentFile(file(copy, round));
                ::_exit(0);
            }
            copies.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        // The parent closed both ends only after the second fork, which starts both children at
        // once; each must then exit with status 0.
        for (const pid_t pid : copies) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const QStringList stored = frmMain::StoredRecentFiles();
        // This round's two files fill the first two places in either order, and the third place
        // holds one of the previous round's files.
        EXPECT_EQ(QSet<QString>(stored.begin(), stored.begin() + 2), (QSet<QString>{file('a', round), file('b', round)}));
        if (round > 0) {
            EXPECT_TRUE(stored[2] == file('a', round - 1) || stored[2] == file('b', round - 1)) << stored[2].toStdString();
        }
    }
}

// ---- opening files ----

TEST_F(MainWindowTest, LoadExistingDocumentOutcomes)
{
    const QString file = SavedPlot(TestType::Impedance, "open.gzd");
    // A loaded document's caption is its full path, and the file goes to the top of the recent
    // list.
    ASSERT_TRUE(main->LoadExistingDocument(file));
    EXPECT_EQ(DocumentCount(), 1);
    frmDocument* doc = main->ActiveDocument();
    EXPECT_EQ(doc->caption(), file);
    EXPECT_EQ(RecentFiles()[0], file);

    script.button(7);   // No: keep the open document as it is
    EXPECT_FALSE(main->LoadExistingDocument(file));
    EXPECT_EQ(script.seen().back().title, "File already open");
    EXPECT_EQ(DocumentCount(), 1);

    // The same name in another folder is another document.
    const QString other = TempFolder("other") + "/open.gzd";
    ASSERT_TRUE(QFile::copy(file, other));
    ASSERT_TRUE(main->LoadExistingDocument(other));
    EXPECT_EQ(DocumentCount(), 2);

    // A reload that fails closes the document it was to replace.
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a chart");
    broken.close();
    // Button 6 takes the reload offered by "File already open" and button 1 acknowledges the load
    // error; the copy from the other folder is the one left.
    script.button(6).button(1);
    EXPECT_FALSE(main->LoadExistingDocument(file));
    EXPECT_EQ(script.seen().back().text, "File of unknown data format");
    EXPECT_EQ(script.seen().back().title, "File Load Error");
    EXPECT_EQ(DocumentCount(), 1);
    EXPECT_FALSE(doc->isLoaded());

    script.button(1);
    // A missing path gets a message naming it, with no question about an open document.
    EXPECT_FALSE(main->LoadExistingDocument(file + "missing"));
    EXPECT_EQ(script.seen().back().text, "File not found " + file + "missing");

    // A pipe under a plot's name, that nothing writes to, is refused at once
    // with the reason, and no document is left for it.
    const testing_support::PipeWithoutWriter pipe((TempFolder("pipe") + "/plot.gzd").toStdString());
    ASSERT_TRUE(pipe.made());
    script.button(1);
    EXPECT_FALSE(main->LoadExistingDocument(QString::fromStdString(pipe.path().string())));
    EXPECT_EQ(script.seen().back().title, "File Load Error");
    EXPECT_EQ(script.seen().back().text, "File of unknown data format\nNot a regular file: a pipe");
    EXPECT_EQ(DocumentCount(), 1);
    EXPECT_FALSE(pipe.released()) << "the pipe was waited for";
}

// One row per version cell: the text written in the version table, whether the load succeeds,
// whether the document opens view-only behind a "different format" message, and the version it
// then holds.
struct VersionCase {
    const char* name;
    const char* cell;
    bool loaded;
    bool viewOnly;
    std::int16_t version;
};

class VersionCellTest : public MainWindowTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCellTest, VersionCellDecidesWhatTheDocumentMayDo)
{
    const VersionCase& c = GetParam();
    frmDocument* doc = NewDocument(TestType::Amplitude);
    // The version table's cell (0, 0) is set before saving, so the file carries that cell.
    doc->sgGraph->setWorkingTable(ChartTable::VersionTable);
    doc->sgGraph->setTAText(0, 0, c.cell);
    QString file = TempFolder("plots") + "/v.gad";
    ASSERT_TRUE(doc->fileSavePlot(file));
    Close(doc);
    // A view-only load shows one message, answered with button 1.
    if (c.viewOnly)
        script.button(1);
    EXPECT_EQ(main->LoadExistingDocument(file), c.loaded);
    EXPECT_EQ(DocumentCount(), 1);   // a bad cell leaves the document open
    frmDocument* back = main->ActiveDocument();
    if (c.viewOnly) {
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].title, "This document is of a different format");
        // A view-only document greys Export but keeps Properties shown.
        EXPECT_EQ(back->sgGraph->CustomMenu(GraphMenuItem::Export, 0), ChartCode::MenuGreyed);
        EXPECT_EQ(back->sgGraph->CustomMenu(GraphMenuItem::Properties, 0), ChartCode::MenuShown);
    }
    if (c.loaded) {
        EXPECT_EQ(back->giDocumentVersion, c.version);
    }
}

// "0" and "2", older and newer than the current "1", both load view-only; "one" is no number and
// the load fails.
INSTANTIATE_TEST_SUITE_P(Cells, VersionCellTest,
                         ::testing::Values(VersionCase{"Current", "1", true, false, 1},
                                           VersionCase{"Older", "0", true, true, 0},
                                           VersionCase{"Newer", "2", true, true, 2},
                                           VersionCase{"NotANumber", "one", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, NewerVersionIsNeverWritten)
{
    frmDocument* doc = NewDocument(TestType::Amplitude);
    // With version 2, newer than the current 1, Save, Save All and Export each refuse with a
    // message acknowledged by button 1, and the document keeps no file name.
    doc->giDocumentVersion = 2;
    doc->SetModified();
    script.button(1);
    main->mnuFileSave_Click();
    EXPECT_EQ(script.seen().back().text, "New data format. Please check for updates.");
    EXPECT_EQ(script.seen().back().title, "File save not possible");
    script.button(1);
    main->mnuFileSaveAll_Click();
    EXPECT_EQ(script.seen().back().title, "File save not possible");
    EXPECT_TRUE(doc->GetFileName().isEmpty());
    script.button(1);
    main->mnuFileExport_Click();
    EXPECT_EQ(script.seen().back().title, "Export data not possible");
    // Closing it asks nothing (the chart has the focus back after the messages).
    doc->sgGraph_GotFocus();
    // Without that focus the close would be refused, as
    // DocumentWithoutFocusRefusesUnlessTheProgramCloses shows for an unload.
    main->mnuFileClose_Click();
    EXPECT_FALSE(doc->isLoaded());
}

TEST_F(MainWindowTest, OpenDialogAndDropOpenEveryPlotFileInOrder)
{
    const QString folder = TempFolder("plots");
    const QString a = SavedPlot(TestType::Amplitude, "one.gad", folder);
    const QString b = SavedPlot(TestType::Reactance, "two.gxd", folder);
    // The open dialog returns both names; they open in the order given, as Item(1) and Item(2) of
    // the collection counted from 1, each as its saved kind.
    script.files({a, b});
    main->mnuFileOpen_Click();
    ASSERT_EQ(DocumentCount(), 2);
    EXPECT_EQ(MainModule::gcolDocuments->Item(1)->GetFileName(), a);
    EXPECT_EQ(MainModule::gcolDocuments->Item(2)->GetFileName(), b);
    EXPECT_EQ(MainModule::gcolDocuments->Item(2)->pgiTestType, TestType::Reactance);
    main->mnuWindowCloseAll_Click();

    // A cancelled dialog opens nothing.
    script.cancel();
    main->mnuFileOpen_Click();
    EXPECT_EQ(DocumentCount(), 0);

    // A dropped file that is not a plot is passed over, and the others open in the dropped order,
    // b first.
    main->MDIForm_OLEDragDrop({b, "/tmp/readme.txt", a});
    ASSERT_EQ(DocumentCount(), 2);
    EXPECT_EQ(MainModule::gcolDocuments->Item(1)->GetFileName(), b);
}

TEST(SplitFileSelection, OneOrSeveralFiles)
{
    QStringList names;
    // A single path splits at the last slash into the folder, slash kept, and one name.
    EXPECT_EQ(frmMain::SplitFileSelection("/d/e/f.gzd", names), "/d/e/");
    EXPECT_EQ(names, QStringList{"f.gzd"});
    // With NUL-separated parts, the first is the folder, given a trailing slash ("/d" becomes
    // "/d/"), and the rest are the names in order.
    EXPECT_EQ(frmMain::SplitFileSelection(QString("/d") + QChar(0) + "a.gad" + QChar(0) + "b.gzd", names), "/d/");
    EXPECT_EQ(names, (QStringList{"a.gad", "b.gzd"}));
}

// ---- File > New ----

struct NewCase {
    const char* name;
    // Which test kinds the instrument offers, written into the device state before File > New.
    bool amplitude, impedance;
    const char* answer;   // test type dialog: kind, "cancel", or nullptr when not shown
    std::int16_t kind;    // 0: no document
};

class FileNewTest : public MainWindowTest, public ::testing::WithParamInterface<NewCase> {};

TEST_P(FileNewTest, KindComesFromTheInstrumentOrTheQuestion)
{
    const NewCase& c = GetParam();
    DeviceModule::state().bfAmplitudeTestsAvailable = c.amplitude;
    DeviceModule::state().bfImpedanceTestsAvailable = c.impedance;
    // A case with no answer queues nothing, since the question must not come; pending() at 0 then
    // shows any queued answer was used.
    if (c.answer && QString(c.answer) == "cancel")
        script.cancel();
    else if (c.answer)
        script.text(c.answer);
    main->mnuFileNew_Click();
    EXPECT_EQ(script.pending(), 0u);
    if (c.kind == 0) {
        EXPECT_EQ(DocumentCount(), 0);
        return;
    }
    ASSERT_EQ(DocumentCount(), 1);
    frmDocument* doc = main->ActiveDocument();
    EXPECT_EQ(doc->pgiTestType, c.kind);
    // A new document starts unmodified with gbfSendZoom set, and as the first document of the
    // fixture it is numbered 1.
    EXPECT_TRUE(doc->gbfSendZoom);
    EXPECT_FALSE(doc->gbfModified);
    EXPECT_EQ(doc->caption(), "Document 1");
    EXPECT_EQ(doc->gstrKey, "Doc1");
}

// One kind available: no question. Both or neither: the answer picks the kind, "3" giving
// reactance and "2" impedance.
INSTANTIATE_TEST_SUITE_P(Kinds, FileNewTest,
                         ::testing::Values(NewCase{"AmplitudeOnly", true, false, nullptr, TestType::Amplitude},
                                           NewCase{"ImpedanceOnly", false, true, nullptr, TestType::Impedance},
                                           NewCase{"BothAskReactance", true, true, "3", TestType::Reactance},
                                           NewCase{"NeitherAskImpedance", false, false, "2", TestType::Impedance},
                                           NewCase{"Cancelled", true, true, "cancel", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- closing ----

struct CloseCase {
    const char* name;
    bool modified;
    // Answers in the order the questions come; a text of "FILE" is swapped at run time for a path
    // in this test's temporary folder.
    std::vector<forms::ModalAnswer> answers;
    bool closed;
    bool written;
};

class CloseQuestionTest : public MainWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestionTest, SaveQuestionOnClosing)
{
    const CloseCase& c = GetParam();
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->gbfModified = c.modified;
    const QString file = TempFolder("plots") + "/closing";
    for (forms::ModalAnswer answer : c.answers) {
        if (answer.text == "FILE")
            answer.text = file;
        script.answer(answer);
    }
    main->mnuFileClose_Click();
    EXPECT_EQ(script.pending(), 0u);
    if (c.modified) {
        ASSERT_FALSE(script.seen().empty());
        EXPECT_EQ(script.seen()[0].text, "Save before closing Document 1?");
        EXPECT_EQ(script.seen()[0].title, "Save Document");
    }
    EXPECT_EQ(!doc->isLoaded(), c.closed);
    EXPECT_EQ(DocumentCount(), c.closed ? 0 : 1);
    // The impedance document's file is written with ".gzd" added to the name given.
    EXPECT_EQ(QFile::exists(file + ".gzd"), c.written);
}

using A = forms::ModalAnswer;
// Yes then a name saves and closes; Yes then a cancelled save dialog keeps the document unsaved;
// No closes without writing; Cancel keeps it.
INSTANTIATE_TEST_SUITE_P(
    Answers, CloseQuestionTest,
    ::testing::Values(CloseCase{"NotModified", false, {}, true, false},
                      CloseCase{"Yes", true, {A::withButton(6), A::withText("FILE")}, true, true},
                      CloseCase{"YesThenCancelSaveAs", true, {A::withButton(6), A::cancel()}, false, false},
                      CloseCase{"No", true, {A::withButton(7)}, true, false},
                      CloseCase{"Cancel", true, {A::withButton(2)}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, FailedSaveOnClosingSaysSoAndKeepsTheDocument)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->SetModified();
    // Yes, then a path in a folder that does not exist, then button 1 at the error: three requests
    // in all.
    script.button(6).text("/nonexistent-folder/x").button(1);
    main->mnuFileClose_Click();
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[2].title, "File Save Error");
    EXPECT_EQ(script.seen()[2].text, "The plot file could not be written: /nonexistent-folder/x.gzd\nNo such file or directory");
    EXPECT_TRUE(doc->isLoaded());
    EXPECT_TRUE(doc->gbfModified);
}

TEST_F(MainWindowTest, DocumentWithoutFocusRefusesUnlessTheProgramCloses)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // Without the chart's focus and without gbfAllowDocumentUnload raised, the unload is refused.
    doc->sgGraph_LostFocus();
    EXPECT_FALSE(doc->unload());
    EXPECT_TRUE(doc->isLoaded());
}

// Close All asks about a modified document with that document in front.
TEST_F(MainWindowTest, CloseAllBringsAModifiedDocumentToTheFrontBeforeAsking)
{
    frmDocument* first = NewDocument(TestType::Impedance);
    frmDocument* modified = NewDocument(TestType::Impedance);
    modified->SetModified();
    // Next wraps from the last document to the first, so the modified one is not in front when
    // Close All starts.
    main->mnuNextDocument_Click();
    ASSERT_EQ(main->ActiveDocument(), first);
    // The fixture's interceptor is put aside and given back after Close All, so later answers come
    // from `script` again.
    const forms::ModalInterceptor scripted = forms::modalInterceptor();
    std::vector<frmDocument*> inFront;
    forms::setModalInterceptor([&](const forms::ModalRequest& request) -> std::optional<forms::ModalAnswer> {
        EXPECT_EQ(request.title, "Save Document");
        inFront.push_back(main->ActiveDocument());
        return forms::ModalAnswer::withButton(2);   // Cancel: the document stays
    });
    main->mnuWindowCloseAll_Click();
    forms::setModalInterceptor(scripted);
    // The unmodified document closes without a question; the one question comes with the modified
    // document in front.
    EXPECT_EQ(inFront, std::vector<frmDocument*>{modified});
    EXPECT_TRUE(modified->isLoaded());
    EXPECT_EQ(DocumentCount(), 1);
}

TEST_F(MainWindowTest, CloseAllRestartsNumberingOnlyWhenEverythingClosed)
{
    NewDocument(TestType::Impedance);
    frmDocument* keeps = NewDocument(TestType::Impedance);
    NewDocument(TestType::Impedance);
    keeps->SetModified();
    // The keys run Doc1 to Doc3, and button 2 answers the one question, for the second document.
    script.button(2);   // the second document refuses
    main->mnuWindowCloseAll_Click();
    EXPECT_EQ(DocumentCount(), 1);
    EXPECT_FALSE(MainModule::gbfAllowDocumentUnload);
    frmDocument* next = NewDocument(TestType::Impedance);
    // With a document left open, numbering goes on from 3 rather than reusing the freed numbers.
    EXPECT_EQ(next->gstrKey, "Doc4");
    keeps->gbfModified = false;
    main->mnuWindowCloseAll_Click();
    EXPECT_EQ(DocumentCount(), 0);
    // With every document closed, numbering starts again at 1.
    EXPECT_EQ(NewDocument(TestType::Impedance)->gstrKey, "Doc1");
}

TEST_F(MainWindowTest, NextAndPreviousDocument)
{
    frmDocument* first = NewDocument(TestType::Impedance);
    frmDocument* second = NewDocument(TestType::Impedance);
    frmDocument* third = NewDocument(TestType::Impedance);
    EXPECT_EQ(main->ActiveDocument(), third);
    // The index counts from 1.
    EXPECT_EQ(main->GetCurrentDocumentIndex(), 3);
    // Next wraps from the third to the first, and Previous goes back from the first to the third.
    main->mnuNextDocument_Click();
    EXPECT_EQ(main->ActiveDocument(), first);
    main->mnuPreviousDocument_Click();
    EXPECT_EQ(main->ActiveDocument(), third);
    main->mnuPreviousDocument_Click();
    EXPECT_EQ(main->ActiveDocument(), second);
}

// Each switch to a document runs its chart's got-focus handling once: the
// document's sweep extents go to the instrument once.
TEST_F(MainWindowTest, SwitchingDocumentsSendsTheExtentsOnce)
{
    // The link must be open for the fake link to record writes, and bfGraphExtents set for the
    // extents to be sent.
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    DeviceModule::state().bfGraphExtents = true;
    frmDocument* first = NewDocument(TestType::Impedance);
    frmDocument* second = NewDocument(TestType::Impedance);
    first->gbfSendZoom = second->gbfSendZoom = true;
    // With two documents both commands wrap: from second, Next gives first; from first, Previous
    // gives second.
    for (frmDocument* next : {first, second, first}) {
        device->writes.clear();
        if (next == first)
            main->mnuNextDocument_Click();
        else
            main->mnuPreviousDocument_Click();
        ASSERT_EQ(main->ActiveDocument(), next);
        // Queued events are handled before the writes are counted.
        forms::DoEvents();
        // One "startfreq" line and one "linear 0\r" per switch: a second of either would mean the
        // got-focus handling ran twice.
        EXPECT_EQ(std::count_if(device->writes.begin(), device->writes.end(),
                                [](const std::string& w) { return w.rfind("startfreq", 0) == 0; }),
                  1);
        EXPECT_EQ(std::count(device->writes.begin(), device->writes.end(), "linear 0\r"), 1);
    }
}

TEST_F(MainWindowTest, LeavingADocumentDuringASweepStopsIt)
{
    frmDocument* first = NewDocument(TestType::Impedance);
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    main->GUISetPlotting();
    EXPECT_TRUE(MainModule::gbfTesting);
    EXPECT_EQ(main->sbStatusBar->text(1), "Testing");
    // Cleared so the front write checked below is the one the new document causes.
    device->writes.clear();
    NewDocument(TestType::Impedance);
    EXPECT_FALSE(MainModule::gbfTesting);
    ASSERT_FALSE(device->writes.empty());
    // The new document stops the sweep: the first write is "x\r", testing is off and the first
    // document's vertical cursor line is hidden.
    EXPECT_EQ(device->writes.front(), "x\r");
    EXPECT_EQ(first->sgGraph->VertLineAnnotationType(0), ChartCode::CursorHidden);
}

}  // namespace

namespace {

// Reuses MainWindowTest's fixture under another suite name.
class DocumentWindowTest : public MainWindowTest {};

TEST_F(DocumentWindowTest, NewDocumentIsASquareAtTheTopLeft)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    EXPECT_EQ(doc->left(), 0);
    EXPECT_EQ(doc->top(), 0);
    EXPECT_EQ(doc->width(), doc->height());
}

// The window shows white around the chart, as the chart's own background is.
TEST_F(DocumentWindowTest, TheWindowBehindTheChartIsWhite)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    QWidget* window = doc->window();
    const QImage image = window->grab().toImage();
    // A point 50 twips in from the window's top-left corner; the ASSERT makes sure it is off the
    // chart, so the white seen there is the window's own.
    const QPoint margin(forms::twipsToPixels(50), forms::twipsToPixels(50));
    ASSERT_FALSE(doc->sgGraph->geometry().contains(margin));
    EXPECT_EQ(image.pixelColor(margin), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
}

TEST_F(DocumentWindowTest, HoverShowsTheValuesWithTheirUnits)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    doc->gCurrentPen = 2;
    // Point at 5e7 Hz on pen 2: subset 22 (pen 2 at offset 20) shows the third value, 30, as -30
    // Deg, and subset 12 shows 1/1000 = .001 Siemens; values that are not negative show a leading
    // space and no zero before the point.
    doc->AddImpedancePoint(5e7, 1000, 30, 1, 0);
    doc->sgGraph_DataPointHover(22, 0);
    EXPECT_EQ(main->sbStatusBar->text(11), "X:  5E+07 Hz");
    EXPECT_EQ(main->sbStatusBar->text(12), "Y: -30 Deg");
    doc->sgGraph_DataPointHover(12, 0);
    EXPECT_EQ(main->sbStatusBar->text(12), "Y:  .001 Siemens");
    frmDocument* amplitude = NewDocument(TestType::Amplitude);
    // Subset 10 of the amplitude document shows the -3 as 3 dB, the loss as a positive number.
    amplitude->AddAmplitudePoint(1000, -3, 0, 1, 0);
    amplitude->sgGraph_DataPointHover(10, 0);
    EXPECT_EQ(main->sbStatusBar->text(11), "X:  1000 Hz");
    EXPECT_EQ(main->sbStatusBar->text(12), "Y:  3 dB");
}

// Window > Cascade (F11) leaves every document large enough to read its
// chart; the tiles (F9, Ctrl+F9) fill the area. Arranging switches nothing
// and tells the instrument nothing.
TEST_F(DocumentWindowTest, ArrangedDocumentsKeepTheirChartsReadable)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Whether the arrangement must cover the area, rather than leave each chart readable.
        bool fills;
    };
    const Case cases[] = {
        {"Cascade", Qt::Key_F11, Qt::NoModifier, false},
        {"Tile Vertical", Qt::Key_F9, Qt::NoModifier, true},
        {"Tile Horizontal", Qt::Key_F9, Qt::ControlModifier, true},
    };
    MainAtFirstSize();
    frmDocument* documents[] = {NewDocument(TestType::Impedance), NewDocument(TestType::Amplitude),
                                NewDocument(TestType::Impedance)};
    const QRect area = main->mdiArea()->viewport()->rect();
    for (const Case& c : cases) {
        device->writes.clear();
        forms::sendKey(main->window(), c.key, c.modifiers);
        int covered = 0;
        for (frmDocument* doc : documents) {
            // What shows of the chart inside its window.
            const QSize chart = (doc->sgGraph->geometry() & doc->window()->rect()).size();
            if (!c.fills) {
                // Under Cascade each chart's shorter visible side is at least half the area's
                // height.
                EXPECT_GE(std::min(chart.width(), chart.height()), area.height() / 2)
                    << c.name << ": " << doc->caption().toStdString() << "'s chart is " << chart.width() << " x "
                    << chart.height() << " in an area " << area.width() << " x " << area.height();
            }
            const QRect frame = doc->window()->parentWidget()->geometry();
            EXPECT_TRUE(area.contains(frame)) << c.name << ": " << doc->caption().toStdString() << " lies in the area";
            covered += frame.width() * frame.height();
        }
        // For an area of 1000 x 600 the frames must cover at least 588000 pixels.
        if (c.fills) {
            // Whole pixels: a tile may leave a row or column of the area over.
            EXPECT_GE(covered, area.width() * area.height() * 98 / 100) << c.name;
        }
        EXPECT_EQ(main->ActiveDocument(), documents[2]) << c.name;
        EXPECT_TRUE(device->writes.empty()) << c.name;
    }
}

TEST_F(DocumentWindowTest, WindowMenuListsTheOpenDocuments)
{
    NewDocument(TestType::Impedance);
    frmDocument* second = NewDocument(TestType::Amplitude);
    QMenu* menu = main->menuBar->item("mnuWindow")->menu();
    // The entries are built when the menu is about to show; the signal is emitted by hand, so
    // nothing shows on screen.
    emit menu->aboutToShow();
    QStringList entries;
    // Only actions marked with the documentEntry property are read; the checked one, the active
    // document, gets "*".
    for (QAction* action : menu->actions())
        if (action->property("documentEntry").toBool() && !action->isSeparator())
            entries << action->text() + (action->isChecked() ? "*" : "");
    EXPECT_EQ(entries, (QStringList{"&1 Document 1", "&2 Document 2*"}));
    EXPECT_EQ(main->ActiveDocument(), second);
}

TEST_F(DocumentWindowTest, UnreadableWindowPlacementTakesTheDefaults)
{
    // A width that is no number, or one beyond the range of a double, is missing;
    // places and states far out of range load without harm.
    struct Case {
        const char* width;
        const char* left;
        const char* state;
    };
    const Case cases[] = {{"wide", "0", "0"}, {"1e999", "0", "0"}, {"-1E309", "1e300", "1e300"},
                          {"1e999", "-1e300", "-4e9"}};
    for (const Case& c : cases) {
        // Each case sets the fixture up again without loading, so the placement is read by a fresh
        // load.
        TearDown();
        loadInSetUp = false;
        SetUp();
        AppSettings().set("Window", "Width", c.width);
        AppSettings().set("Window", "Left", c.left);
        AppSettings().set("Window", "Top", c.left);
        AppSettings().set("Window", "State", c.state);
        LoadMainWindow();
        // Every case ends with the default width, within 30.
        EXPECT_NEAR(main->width(), 10000, 30) << c.width;
    }
}

}  // namespace
