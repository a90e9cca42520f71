/*
 * Holds the program's shared globals and runs its start-up. Main installs the reporter for failed
 * settings writes, shows the splash when the setting asks for it, reads the command line, claims
 * the instance title, then creates, loads and shows the main window before acting on the request.
 * The private helpers and RunStartupRequest reach the instrument through gfrmMain, so they need
 * Main to have set it first. The settings helpers build a new store by name on each call;
 * RunningTitleSettings follows whatever title forms::App holds at that moment.
 */
#include "MainModuleGlobals.h"

#include "DialogRegistry.h"
#include "DocumentCollection.h"
#include "InstanceTitle.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "instrument/DeviceModule.h"

#include "GeneralFunctions.h"
#include "SettingsFailureReport.h"
#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QFileInfo>

#include <algorithm>

namespace MainModule {

frmMain* gfrmMain = nullptr;
std::unique_ptr<DocumentCollection> gcolDocuments;
QString gsAppName = AppTitle;
std::int16_t giNewTestType = 1;
std::int32_t glDocumentCount = 0;
bool gbfTesting = false;
bool gbfScriptRunning = false;
bool gbfAllowDocumentUnload = false;
bool gbfReverseSweep = false;
bool gbfSplashShown = false;
std::array<std::int32_t, 10> glPenColour = DefaultPenColours;

std::string PenSettingKey(int pen)
{
    return r41::signedNumberText(pen);
}

QString ProgramVersionText()
{
    // Built from gsAppName, not from the numbered running title, so a second copy started as a
    // numbered instance stamps the same name as the first.
    return gsAppName + QStringLiteral(" V") + QString::number(AppMajor) + QLatin1Char('.') + QString::number(AppMinor) +
           QLatin1Char('.') + QString::number(AppRevision);
}

r41::SettingsStore AppSettings()
{
    return r41::SettingsStore(gsAppName.toStdString());
}

r41::SettingsStore RunningTitleSettings()
{
    return r41::SettingsStore(forms::App::title().toStdString());
}

r41::SettingsStore RecentFileSettings()
{
    // completeBaseName keeps everything before the last dot, so an executable named "a.b.exe"
    // gives the store name "a.b".
    return r41::SettingsStore(QFileInfo(forms::App::exeName()).completeBaseName().toStdString());
}

int StoredWholeNumber(const r41::SettingsStore& store, const char* section, const char* key, int fallback, int first,
                      int last)
{
    const auto number = r41::parseNumber(store.get(section, key, ""));
    if (!number)
        return fallback;
    // The value is clamped as a double before rounding, so a huge stored number cannot overflow
    // the int cast. Rounding is half-even: in 0..5, 2.5 gives 2, 3.5 gives 4, and 7.5 is clamped
    // to 5.
    return static_cast<int>(r41::roundHalfEven(std::clamp<double>(*number, first, last)));
}

void InitGlobals()
{
    // Only the per-run flags and counters are reset; gsAppName, gfrmMain, gbfSplashShown and
    // glPenColour are left as they are, and Main sets those itself.
    giNewTestType = 1;
    glDocumentCount = 0;
    gbfTesting = false;
    gbfAllowDocumentUnload = false;
    gbfReverseSweep = false;
    gbfScriptRunning = false;
}

StartupRequest CommandLine(const QStringList& arguments)
{
    // Joining with blanks rebuilds a path that was split at its spaces, so {"My", "plot.gad"}
    // becomes "My plot.gad" before the quotes are stripped.
    QString text = arguments.join(QLatin1Char(' '));
    GeneralFunctions::StripQuotes(text);
    StartupRequest request;
    // The comparison ignores surrounding blanks and case, but path keeps the untrimmed text.
    if (text.trimmed().compare(QLatin1String("-rerun"), Qt::CaseInsensitive) == 0) {
        request.rerun = true;
        request.path = text;
        return request;
    }
    // A folder is never a plot or script file, whatever its name.
    if (QFileInfo(text).isDir())
        return request;
    // The suffix is the text after the last dot, lowercased, so "Run.TVS" counts as a script. A
    // name with any other extension, or with none, sets no flag and leaves path empty.
    const QString suffix = QFileInfo(text).suffix().toLower();
    if (suffix == QLatin1String("gad") || suffix == QLatin1String("gzd") || suffix == QLatin1String("gxd"))
        request.plotFile = true;
    else if (suffix == QLatin1String("tvs"))
        request.scriptFile = true;
    if (request.plotFile || request.scriptFile)
        request.path = text;
    return request;
}

namespace {

void waitWithEvents(int times, int milliseconds)
{
    // Alternates device waits with event processing, so the user interface keeps responding. With
    // 25 times 10 ms the total is about 250 ms.
    for (int i = 0; i < times; ++i) {
        gfrmMain->Device().Wait(milliseconds);
        forms::DoEvents();
    }
}

void showInstrumentSelection(int times, int milliseconds)
{
    // When no "frmDevice" is registered, no dialog opens and only the wait runs.
    if (forms::Form* device = DialogRegistry::Find(QStringLiteral("frmDevice")))
        device->showModal(gfrmMain);
    waitWithEvents(times, milliseconds);
}

void RunStartupScript(const QString& path)
{
    DeviceLink& device = gfrmMain->Device();
    // The instrument selection is offered only while the link is closed. If the link is still
    // closed afterwards, the script is not run at all.
    if (!device.IsOpen())
        showInstrumentSelection(25, 10);
    if (!device.IsOpen())
        return;
    device.WriteString("y\r");
    waitWithEvents(25, 10);
    gfrmMain->RunCheckedScript(path);
    forms::DoEvents();
}

void RerunScript()
{
    DeviceLink& device = gfrmMain->Device();
    // The 50 × 5 ms wait runs whether or not the selection dialog was shown.
    if (!device.IsOpen())
        showInstrumentSelection(50, 5);
    waitWithEvents(50, 5);
    if (forms::Form* settings = DialogRegistry::Find(QStringLiteral("frmSettings")); settings && settings->isLoaded())
        settings->unload();
    // The flag is raised before "run\r" is sent.
    gbfScriptRunning = true;
    device.WriteString("run\r");
    forms::DoEvents();
}

}  // namespace

void RunStartupRequest(const StartupRequest& request)
{
    // CommandLine sets at most one of the three flags, so at most one action runs here.
    if (request.plotFile)
        gfrmMain->LoadExistingDocument(request.path);
    if (request.scriptFile)
        RunStartupScript(request.path);
    if (request.rerun)
        RerunScript();
}

void Main(const QStringList& arguments)
{
    // The reporter is installed before any settings are read, so failures during the rest of
    // start-up reach the user too.
    SettingsFailureReport::Install([](const QString& strText, const QString& strTitle) {
        forms::the<frmTesmerMessage>().message(gfrmMain, strText, 48, strTitle);
    });
    // Read under AppTitle directly, before gsAppName is reset further down.
    const r41::SettingsStore settings(AppTitle.toStdString());
    frmSplash* splash = nullptr;
    const std::string splashSetting = settings.get("Prompts", "SplashScreen", "1");
    // An empty value takes the default, as a missing one does.
    const bool splashWanted =
        splashSetting.find_first_not_of(" \t") == std::string::npos || r41::val(splashSetting) == 1;
    if (splashWanted) {
        splash = &forms::the<frmSplash>();
        splash->show();
        forms::DoEvents();
        gbfSplashShown = true;
    } else {
        gbfSplashShown = false;
    }
    const StartupRequest request = CommandLine(arguments);

    gsAppName = AppTitle;
    // The claimed title becomes the application title, which RunningTitleSettings reads, and later
    // the caption.
    const QString runningTitle = InstanceTitle::Claim(AppTitle);
    forms::App::setTitle(runningTitle);
    InitGlobals();

    frmMain& main = forms::the<frmMain>();
    // gfrmMain is set before load() so that code reached during loading finds the window.
    // gcolDocuments is made only after load(), so it stays null until then.
    gfrmMain = &main;
    forms::App::setMainForm(&main);
    main.load();
    gcolDocuments = std::make_unique<DocumentCollection>();
    main.show();
    main.setCaption(runningTitle);
    // The request runs last, once the main window is shown.
    RunStartupRequest(request);
}

}  // namespace MainModule
