#include "TarnveilFixture.h"

#include "InstanceTitle.h"
#include "instrument/DeviceModule.h"

#include "forms/App.h"
#include "testing/TestEnvironment.h"

#include <QDir>

#include <filesystem>

void TarnveilFixture::SetUp()
{
    // Every test starts from empty settings.
    std::error_code ignored;
    std::filesystem::remove_all(r41::configFolder() / "settings", ignored);
    r41::SettingsStore settings = AppSettings();
    for (const char* key : {"PlotFiles", "ExportFiles", "UpdateFiles", "ScriptFiles"})
        settings.set("Paths", key, TempFolder(key).toStdString());
    settings.set("Prompts", "OpenSettings", "0");
    MainModule::gsAppName = MainModule::AppTitle;
    forms::App::setTitle(MainModule::AppTitle);
    MainModule::InitGlobals();
    MainModule::gbfSplashShown = false;
    main = std::make_unique<frmMain>();
    auto link = std::make_unique<FakeDeviceLink>();
    device = link.get();
    main->SetDevice(std::move(link));
    MainModule::gfrmMain = main.get();
    forms::App::setMainForm(main.get());
    if (loadInSetUp)
        LoadMainWindow();
}

void TarnveilFixture::LoadMainWindow()
{
    main->load();
    MainModule::gcolDocuments = std::make_unique<DocumentCollection>();
    main->show();
}

void TarnveilFixture::TearDown()
{
    if (MainModule::gcolDocuments) {
        for (frmDocument* document : MainModule::gcolDocuments->Items())
            document->gbfModified = false;
    }
    MainModule::gbfTesting = false;
    MainModule::gbfAllowDocumentUnload = true;
    main->unload();
    forms::unloadAllForms();
    forms::destroyAllForms();
    forms::testing::flushDeferredDeletes();
    MainModule::gcolDocuments.reset();
    MainModule::gfrmMain = nullptr;
    forms::App::setMainForm(nullptr);
    main.reset();
    forms::testing::flushDeferredDeletes();
    DeviceModule::state() = InstrumentState{};
    InstanceTitle::Release();
}

frmDocument* TarnveilFixture::NewDocument(std::int16_t testType)
{
    MainModule::giNewTestType = testType;
    frmDocument* document = main->LoadNewDoc();
    if (document) {
        document->gbfSendZoom = true;
        document->graphSetDefaultView();
    }
    return document;
}

QString TarnveilFixture::TempFolder(const char* prefix) const
{
    return QString::fromStdString(testing_support::TestEnvironment::makeTempDir(prefix).string());
}
