// Start-up: the command line, the instance titles and the start-up requests.
#include "TarnveilFixture.h"

#include "InstanceTitle.h"
#include "SettingsFailureReport.h"
#include "instrument/frmDevice.h"

#include "forms/App.h"

#include "testing/FullDisk.h"
#include "testing/RelativeRuntimeStart.h"
#include "testing/TestEnvironment.h"

#include <QDir>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CommandCase {
    const char* name;
    QStringList arguments;
    QString path;
    bool plot, script, rerun;
};

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, OnlyKnownExtensionsOrTheRerunWordCount)
{
    const CommandCase& c = GetParam();
    const MainModule::StartupRequest request = MainModule::CommandLine(c.arguments);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.plotFile, c.plot);
    EXPECT_EQ(request.scriptFile, c.script);
    EXPECT_EQ(request.rerun, c.rerun);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandCase{"QuotedPathWithBlank", {"\"/tmp/my plots/a.gzd\""}, "/tmp/my plots/a.gzd", true, false, false},
        CommandCase{"SplitPathIsOneText", {"/tmp/my", "plots/a.gzd"}, "/tmp/my plots/a.gzd", true, false, false},
        CommandCase{"CapitalExtension", {"/d/A.GAD"}, "/d/A.GAD", true, false, false},
        CommandCase{"Reactance", {"/d/r.gxd"}, "/d/r.gxd", true, false, false},
        CommandCase{"Script", {"/d/s.tvs"}, "/d/s.tvs", false, true, false},
        CommandCase{"LastExtensionDecides", {"/d/a.gad.tvs"}, "/d/a.gad.tvs", false, true, false},
        CommandCase{"FolderNamedLikeAScript", {"/d/x.tvs/notes"}, "", false, false, false},
        CommandCase{"RerunInCapitals", {"-RERUN"}, "-RERUN", false, false, true},
        CommandCase{"RerunIsAWholeWord", {"-rerun-data"}, "", false, false, false},
        CommandCase{"PlainFolder", {"/home/user/plots"}, "", false, false, false},
        CommandCase{"Nothing", {}, "", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ExistingFolderWithScriptNameIsIgnored)
{
    const QString folder =
        QString::fromStdString((testing_support::TestEnvironment::makeTempDir("cmd") / "x.tvs").string());
    QDir().mkpath(folder);
    const MainModule::StartupRequest request = MainModule::CommandLine({folder});
    EXPECT_FALSE(request.scriptFile);
    EXPECT_TRUE(request.path.isEmpty());
}

// Another running copy holds a title: its lock file is locked by someone else.
class OtherCopy {
public:
    explicit OtherCopy(const QString& title)
    {
        const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/r41-instances";
        QDir().mkpath(folder);
        fd_ = ::open(QFile::encodeName(folder + "/" + title + ".lock").constData(), O_RDWR | O_CREAT, 0600);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~OtherCopy() { ::close(fd_); }

private:
    int fd_ = -1;
};

TEST(InstanceTitleTest, FirstFreeNumberIsTaken)
{
    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv1");
    InstanceTitle::Release();
    {
        OtherCopy first("Tv");
        OtherCopy second("Tv2");
        EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv1");
        EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv3");
        InstanceTitle::Release();
    }
    {
        // Only a numbered copy runs: a new copy is numbered too.
        OtherCopy numbered("Tv1");
        EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv2");
        InstanceTitle::Release();
    }
    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
    InstanceTitle::Release();
}

// Without a runtime folder the locks lie in a folder of the user's own in the
// temporary folder. One planted there by another user, as a link or a folder of
// theirs, is not used: every copy then takes the plain title, and nothing is made
// where the link leads.
TEST(InstanceTitleTest, AFolderPlantedInTheTemporaryFolderIsNotUsed)
{
    const std::filesystem::path temporary = testing_support::TestEnvironment::makeTempDir("instances");
    const std::filesystem::path elsewhere = testing_support::TestEnvironment::makeTempDir("planted");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(QString::fromStdString(temporary.string())));
    const std::filesystem::path fallback = temporary / ("r41-" + std::to_string(::getuid()));

    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv1") << "copies are told apart in a folder of the user's own";
    InstanceTitle::Release();
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::filesystem::remove_all(fallback);

    std::filesystem::create_directory_symlink(elsewhere, fallback);
    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
    InstanceTitle::Release();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "a lock was made where the planted link leads";
    std::filesystem::remove(fallback);

    if (::geteuid() == 0) {
        std::filesystem::create_directory(fallback);
        ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
        EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
        EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
        InstanceTitle::Release();
        EXPECT_TRUE(std::filesystem::is_empty(fallback)) << "a lock was made in another user's folder";
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

// A relative runtime folder counts as unset: the locks lie in the user's own folder
// in the temporary folder, not below the folder the program was started in.
TEST(InstanceTitleTest, ARelativeRuntimeFolderCountsAsUnset)
{
    const std::filesystem::path temporary = testing_support::TestEnvironment::makeTempDir("instances");
    const std::filesystem::path started = testing_support::TestEnvironment::makeTempDir("started");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const QString working = QDir::currentPath();
    qputenv("XDG_RUNTIME_DIR", "run");
    qputenv("TMPDIR", QFile::encodeName(QString::fromStdString(temporary.string())));
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(started.string())));

    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv");
    EXPECT_EQ(InstanceTitle::Claim("Tv"), "Tv1");
    InstanceTitle::Release();
    EXPECT_TRUE(std::filesystem::is_directory(temporary / ("r41-" + std::to_string(::getuid())) / "r41-instances"));
    EXPECT_TRUE(std::filesystem::is_empty(started)) << "locks were made below the folder the program started in";

    QDir::setCurrent(working);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
}

TEST(InstanceTitleTest, AllHundredTakenGivesHundredAndOne)
{
    std::vector<std::unique_ptr<OtherCopy>> copies;
    copies.push_back(std::make_unique<OtherCopy>("Full"));
    for (int i = 1; i <= 100; ++i)
        copies.push_back(std::make_unique<OtherCopy>("Full" + QString::number(i)));
    EXPECT_EQ(InstanceTitle::Claim("Full"), "Full101");
    InstanceTitle::Release();
}

// Started with a relative runtime folder, the program makes no folder where it
// was started: the value is dropped before Qt reads it.
TEST(ProgramStartTest, ARelativeRuntimeFolderMakesNoFolderWhereTheProgramStarted)
{
    testing_support::expectNoFolderWhereStartedWithRelativeRuntimeFolder(TARNVEIL_PROGRAM);
}

class StartupRequestTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;
};

TEST_F(StartupRequestTest, RerunStartsTheScriptInTheInstrument)
{
    device->openableInstances = {0};
    main->OpenFirstDeviceFound();
    device->writes.clear();
    MainModule::RunStartupRequest(MainModule::CommandLine({"-rerun"}));
    EXPECT_TRUE(MainModule::gbfScriptRunning);
    EXPECT_EQ(device->writes, std::vector<std::string>{"run\r"});
    MainModule::gbfScriptRunning = false;
}

TEST_F(StartupRequestTest, ScriptWithTheLinkClosedDoesNothingWhenNoInstrumentIsChosen)
{
    script.operate([](const forms::ModalRequest& request) {
        auto* selection = dynamic_cast<frmDevice*>(request.form);
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(selection->lstDevice->count(), 0) << "shown without a scan";
        selection->cmdCancel->click();
    });
    MainModule::RunStartupRequest(MainModule::CommandLine({"/d/s.tvs"}));
    EXPECT_TRUE(device->writes.empty());
    EXPECT_EQ(script.seen().size(), 1u);
}

TEST_F(StartupRequestTest, MissingPlotFileIsReported)
{
    script.button(1);
    MainModule::RunStartupRequest(MainModule::CommandLine({"/nowhere/a.gzd"}));
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "File not found /nowhere/a.gzd");
    EXPECT_EQ(script.seen()[0].title, "Open Error");
}

}  // namespace

namespace {

// MainModule::Main with the file folders set, and the program's end after it.
class MainStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(r41::configFolder() / "settings", ignored);
        folder = testing_support::TestEnvironment::makeTempDir("main");
        for (const char* key : {"PlotFiles", "ExportFiles", "UpdateFiles", "ScriptFiles"})
            settings.set("Paths", key, (folder / key).string());
    }

    void EndProgram()
    {
        frmMain& main = forms::the<frmMain>();
        MainModule::gbfAllowDocumentUnload = true;
        EXPECT_TRUE(main.unload());
        MainModule::gbfAllowDocumentUnload = false;
        ForgetProgramWindows();
        InstanceTitle::Release();
    }

    r41::SettingsStore settings{"Tarnveil"};
    std::filesystem::path folder;
};

TEST_F(MainStartup, SecondCopyNumbersItsTitleAndOpensThePlotFile)
{
    settings.set("Prompts", "SplashScreen", "0");
    const QString file = QString::fromStdString((folder / "start.gzd").string());
    ASSERT_TRUE(chart::SciGraph().SGsavetofile(file));

    OtherCopy first("Tarnveil");
    MainModule::Main({"\"" + file + "\""});
    frmMain& main = forms::the<frmMain>();
    EXPECT_EQ(main.caption(), "Tarnveil1");
    EXPECT_EQ(forms::App::title(), "Tarnveil1");
    EXPECT_EQ(MainModule::gsAppName, "Tarnveil");
    EXPECT_TRUE(main.isVisible());
    ASSERT_TRUE(MainModule::gcolDocuments);
    ASSERT_EQ(MainModule::gcolDocuments->Count(), 1);
    EXPECT_EQ(MainModule::gcolDocuments->Item(1)->GetFileName(), file);
    main.SaveMainWindowPosition();
    EXPECT_TRUE(r41::SettingsStore("Tarnveil1").contains("Window", "Left"));
    EXPECT_FALSE(settings.contains("Window", "Left"));
    EXPECT_FALSE(MainModule::gbfSplashShown);
    EndProgram();
}

// A full disk: the recent-file list cannot be stored. The first failed
// settings write of the run is said by the event loop with the settings
// file's path, later ones are not; the menu shows the file opened all the same.
TEST_F(MainStartup, ASettingsWriteThatFailsIsSaidOnceWithThePath)
{
    settings.set("Prompts", "SplashScreen", "0");
    const QString first = QString::fromStdString((folder / "first.gzd").string());
    const QString second = QString::fromStdString((folder / "second.gzd").string());
    ASSERT_TRUE(chart::SciGraph().SGsavetofile(first));
    ASSERT_TRUE(chart::SciGraph().SGsavetofile(second));
    forms::the<frmMain>().SetDevice(std::make_unique<FakeDeviceLink>());
    MainModule::Main({});
    frmMain& main = forms::the<frmMain>();
    const QString listFile = QString::fromStdString(MainModule::RecentFileSettings().file().string());
    forms::testing::ModalScript script;
    {
        testing_support::FullDisk full;
        script.button(1);
        ASSERT_TRUE(main.LoadExistingDocument(first));
        forms::DoEvents();
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].title, "Settings not saved");
        EXPECT_EQ(script.seen()[0].text,
                  SettingsFailureReport::MessageText(r41::SettingsStore::Failure::Write, listFile, ENOSPC));
        EXPECT_TRUE(script.seen()[0].text.contains(listFile));
        EXPECT_TRUE(script.seen()[0].text.endsWith("\nNo space left on device"));

        ASSERT_TRUE(main.LoadExistingDocument(second));   // a second box would fail the test
        forms::DoEvents();
        EXPECT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(main.mnuFileMRU[1]->caption(), second);
        EXPECT_EQ(frmMain::StoredRecentFiles(), (QStringList{"", "", ""}));
    }
    // With room again the list is stored.
    main.UpdateQuickFileList(first + "x");
    EXPECT_EQ(frmMain::StoredRecentFiles(), (QStringList{first + "x", "", ""}));
    EndProgram();
}

// A settings file that cannot be read (here a folder, or a named pipe that
// nothing writes to, stands where the recent-file list's file should be): the
// program starts with its defaults, without waiting, and says so once, with
// the file's path; a file opened later is shown in the menu, and what stands
// in the file's place is left as it is.
TEST_F(MainStartup, ASettingsFileThatCannotBeReadIsSaidOnceAndKept)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> kept;
    };
    const Case cases[] = {
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); },
         [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); }},
        {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::filesystem::path& p) { return std::filesystem::is_fifo(p); }},
    };
    settings.set("Prompts", "SplashScreen", "0");
    const QString file = QString::fromStdString((folder / "first.gzd").string());
    ASSERT_TRUE(chart::SciGraph().SGsavetofile(file));
    const std::filesystem::path listFile = MainModule::RecentFileSettings().file();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(listFile.parent_path());
        c.make(listFile);
        forms::the<frmMain>().SetDevice(std::make_unique<FakeDeviceLink>());
        forms::testing::ModalScript script;
        script.button(1);
        MainModule::Main({});
        frmMain& main = forms::the<frmMain>();
        forms::DoEvents();
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].title, "Settings not read");
        const QString path = QString::fromStdString(listFile.string());
        EXPECT_EQ(script.seen()[0].text, SettingsFailureReport::MessageText(r41::SettingsStore::Failure::Read, path));
        EXPECT_TRUE(main.isVisible());

        ASSERT_TRUE(main.LoadExistingDocument(file));   // a second box would fail the test
        forms::DoEvents();
        EXPECT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(main.mnuFileMRU[1]->caption(), file);
        EXPECT_TRUE(c.kept(listFile));
        EndProgram();
        std::filesystem::remove(listFile);
    }
}

// A missing or empty setting takes the default (shown); 0 hides the splash.
TEST_F(MainStartup, TheSplashSettingDecidesTheSplash)
{
    struct Case {
        std::optional<const char*> value;
        bool shown;
    };
    const Case cases[] = {{std::nullopt, true}, {"", true}, {"0", false}};
    for (const Case& c : cases) {
        settings.removeKey("Prompts", "SplashScreen");
        if (c.value)
            settings.set("Prompts", "SplashScreen", *c.value);
        forms::the<frmMain>().SetDevice(std::make_unique<FakeDeviceLink>());   // its Wait does not sleep
        MainModule::Main({});
        EXPECT_EQ(MainModule::gbfSplashShown, c.shown) << "\"" << c.value.value_or("(missing)") << "\"";
        EndProgram();
    }
}

}  // namespace
