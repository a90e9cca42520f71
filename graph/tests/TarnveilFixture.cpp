/*
 * Gives each test a main window over a fake device link and removes it afterwards. SetUp clears
 * the stored settings, points the four file folders at fresh temporary folders and resets the
 * program's globals. It then builds the main window, hands it the fake link and registers it as
 * the program's main form before loading it. TearDown reverses this in order: documents lose their
 * modified mark, the main window unloads, every form is destroyed and forgotten, and the
 * instrument state returns to its default. The other helpers make documents, fill pens with a
 * modelled resonator and prepare files a test needs.
 */
#include "TarnveilFixture.h"

#include "InstanceTitle.h"
#include "instrument/DeviceModule.h"

#include "forms/App.h"
#include "testing/KeptFiles.h"
#include "testing/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <complex>
#include <filesystem>

void TarnveilFixture::SetUp()
{
    // Every test starts from empty settings.
    std::error_code ignored;
    // The error code keeps a missing settings folder from throwing; any leftover settings are
    // dropped so no test sees another test's values.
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
    // Taken before the move, since the unique pointer is empty afterwards; the window then owns
    // the link, so this pointer is valid only while main lives.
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
        // Clearing the mark lets the unload below close each document without asking to save it.
        for (frmDocument* document : MainModule::gcolDocuments->Items())
            document->gbfModified = false;
    }
    MainModule::gbfTesting = false;
    MainModule::gbfAllowDocumentUnload = true;
    main->unload();
    ForgetProgramWindows();
    main.reset();
    forms::testing::flushDeferredDeletes();
    DeviceModule::state() = InstrumentState{};
    InstanceTitle::Release();
}

void ForgetProgramWindows()
{
    forms::unloadAllForms();
    forms::destroyAllForms();
    forms::testing::flushDeferredDeletes();
    MainModule::gcolDocuments.reset();
    MainModule::gfrmMain = nullptr;
    forms::App::setMainForm(nullptr);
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

void TarnveilFixture::FillPiezoPen(frmDocument* doc, int pen, int points, double capacitanceScale)
{
    doc->gCurrentPen = static_cast<std::int16_t>(pen);
    const double r = 50, l = 0.01, c = 1e-9 * capacitanceScale, c0 = 8e-9;
    for (int i = 0; i < points; ++i) {
        // Log-spaced from 20 kHz at i = 0 to 200 kHz at i = points - 1; with 11 points, i = 5
        // gives 20000 x 10^0.5, about 63.2 kHz.
        const double f = 20000 * std::pow(10.0, i / double(points - 1));
        const double w = 2 * M_PI * f;
        const std::complex<double> series(r, w * l - 1 / (w * c));
        const std::complex<double> plate(0, -1 / (w * c0));
        // The two branches in parallel: the product of their impedances over their sum.
        const std::complex<double> z = series * plate / (series + plate);
        const double phase = std::arg(z) * 180 / M_PI;
        // The magnitude, the phase without its sign, and the sign apart: a negative (capacitive)
        // phase gives -1.
        doc->AddImpedancePoint(f, std::abs(z), std::abs(phase), phase < 0 ? -1 : 1, i);
    }
}

QString TarnveilFixture::TempFolder(const char* prefix) const
{
    return QString::fromStdString(testing_support::TestEnvironment::makeTempDir(prefix).string());
}

QString KeepScreenshot(const QImage& picture, const QString& name)
{
    return testing_support::KeepPicture(picture, QStringLiteral("tarnveil-screenshots"), name);
}

void TarnveilFixture::MainAtFirstSize()
{
    main->setWindowState(forms::StateNormal);
    main->move(0, 0, 10000, 8000);
}

QString TarnveilFixture::StoredManual()
{
    const QString manual = TempFolder("manual") + "/Guide.pdf";
    QFile file(manual);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << manual.toStdString();
    AppSettings().set("Paths", "Manual", manual.toStdString());
    return manual;
}
