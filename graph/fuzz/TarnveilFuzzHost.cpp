/*
 * Sets up one running copy of the program that many inputs share, and gives them handles on it.
 * startProgram must run first and only once. It points the configuration, runtime and home
 * variables at a fresh temporary folder, creates the application and installs the modal
 * interceptor. It then writes the path and prompt settings, builds and shows the main window over
 * a FakeInstrumentLink, and checks that the link opened. mainWindow, instrument and newDocument
 * dereference pointers that only startProgram sets.
 */
#include "TarnveilFuzzHost.h"

#include "DocumentCollection.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/ModalHook.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tarnveil_fuzz {

namespace {

namespace fs = std::filesystem;

// Root of the private folder. It stays empty until usePrivateFolders runs, and scratchFile builds
// its paths under it.
QString gFolder;
frmMain* gMain = nullptr;
FakeInstrumentLink* gInstrument = nullptr;

// Private folders, so that nothing of the user's or of another run is touched.
void usePrivateFolders()
{
    // mkdtemp replaces the trailing six X characters in place, so the string's own buffer is
    // passed and afterwards holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "r41-tarnveil-fuzz-XXXXXX").string();
    // check aborts the process on failure, so nothing below runs without a folder.
    check(mkdtemp(pattern.data()) != nullptr, "cannot make the private folder");
    gFolder = QString::fromStdString(pattern);
    for (const char* name : {"config", "runtime", "home", "plots", "export", "updates", "scripts"})
        QDir().mkpath(gFolder + "/" + name);
    // Owner-only access, as the XDG base directory rules require of a runtime directory.
    QFile::setPermissions(gFolder + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("R41_CONFIG_HOME", (gFolder + "/config").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (gFolder + "/config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (gFolder + "/runtime").toLocal8Bit());
    qputenv("HOME", (gFolder + "/home").toLocal8Bit());
    // A Qt platform the caller already chose is kept; otherwise offscreen is used, so no display
    // is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Message boxes get button 1, and other modals that are not forms are cancelled. A form instead
// has button 1 applied to itself and is hidden, and the function returns no answer of its own.
std::optional<forms::ModalAnswer> answerAtOnce(const forms::ModalRequest& request)
{
    if (request.kind != forms::ModalKind::Form)
        return request.kind == forms::ModalKind::MessageBox ? forms::ModalAnswer::withButton(1)
                                                            : forms::ModalAnswer::cancel();
    if (request.form) {
        request.form->applyScriptedAnswer(forms::ModalAnswer::withButton(1));
        if (request.form->isVisible())
            request.form->hide();
    }
    return std::nullopt;
}

}  // namespace

void startProgram(int* argc, char*** argv)
{
    // QApplication reads QT_QPA_PLATFORM when it is constructed, so the folders and environment
    // are set up first.
    usePrivateFolders();
    // The application and the main window live until the process ends; the run
    // ends without tearing them down.
    new QApplication(*argc, *argv);
    forms::setModalInterceptor(&answerAtOnce);

    // Points the program's file folders into the private folder and sets both startup prompts to 0
    // before any form loads.
    r41::SettingsStore(MainModule::AppTitle.toStdString())
        .setAll({{"Paths", "PlotFiles", (gFolder + "/plots").toStdString()},
                 {"Paths", "ExportFiles", (gFolder + "/export").toStdString()},
                 {"Paths", "UpdateFiles", (gFolder + "/updates").toStdString()},
                 {"Paths", "ScriptFiles", (gFolder + "/scripts").toStdString()},
                 {"Prompts", "OpenSettings", "0"},
                 {"Prompts", "SplashScreen", "0"}});
    MainModule::gsAppName = MainModule::AppTitle;
    forms::App::setTitle(MainModule::AppTitle);
    MainModule::InitGlobals();

    gMain = new frmMain;
    frmMain& main = *gMain;
    // Listing instance 0 as openable lets the window's load open the link. The raw pointer is kept
    // before ownership moves into the window.
    auto link = std::make_unique<FakeInstrumentLink>();
    link->openableInstances = {0};
    gInstrument = link.get();
    main.SetDevice(std::move(link));
    MainModule::gfrmMain = &main;
    forms::App::setMainForm(&main);
    main.load();
    // Until this line documentCount reports 0 and closeAllDocuments does nothing.
    MainModule::gcolDocuments = std::make_unique<DocumentCollection>();
    main.show();
    check(gInstrument->IsOpen(), "the link did not open");
}

frmMain& mainWindow()
{
    return *gMain;
}

FakeInstrumentLink& instrument()
{
    return *gInstrument;
}

frmDocument* newDocument(std::int16_t kind)
{
    // The kind travels through this global, which is set just before LoadNewDoc runs.
    MainModule::giNewTestType = kind;
    return gMain->LoadNewDoc();
}

void closeAllDocuments()
{
    if (!MainModule::gcolDocuments)
        return;
    // Unloading is allowed only for the length of the loop. Clearing each document's modified flag
    // lets it unload without asking to save.
    MainModule::gbfTesting = false;
    MainModule::gbfAllowDocumentUnload = true;
    for (frmDocument* document : MainModule::gcolDocuments->Items()) {
        document->gbfModified = false;
        document->unload();
    }
    MainModule::gbfAllowDocumentUnload = false;
    // Objects queued with deleteLater are deleted here, so the closed documents are gone before
    // the next input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void closeDialogs()
{
    // Destroys the window of each loaded form except the main window and the documents.
    for (forms::Form* form : forms::loadedForms())
        if (form != gMain && !dynamic_cast<frmDocument*>(form))
            form->destroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int documentCount()
{
    return MainModule::gcolDocuments ? MainModule::gcolDocuments->Count() : 0;
}

QString scratchFile(const QString& name)
{
    return gFolder + "/" + name;
}

void check(bool condition, const char* what)
{
    // Prints the message to stderr and aborts at once, with no teardown.
    if (!condition) {
        std::fprintf(stderr, "tarnveil: %s\n", what);
        std::abort();
    }
}

}  // namespace tarnveil_fuzz
