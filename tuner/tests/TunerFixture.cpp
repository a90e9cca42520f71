/*
 * Prepares each test and undoes it afterwards. SetUp empties the settings folder, stores a fresh
 * temporary report folder and installs two fixed printers that write PDF files into a second
 * temporary folder. It then builds the main window over a fake link that opens only at instance 0
 * and uses a fixed clock. The window becomes the application's main form and is loaded unless
 * loadInSetUp is false. TearDown unloads and destroys every form before the main form is cleared
 * and released.
 */
#include "TunerFixture.h"

#include "frmDirSelect.h"

#include "forms/App.h"
#include "printing/Printers.h"
#include "testing/TestEnvironment.h"

#include <filesystem>

void TunerFixture::SetUp()
{
    std::error_code ignored;
    // The error_code overload keeps a missing folder from throwing, so every test begins with no
    // stored settings.
    std::filesystem::remove_all(r41::configFolder() / "settings", ignored);
    forms::App::setTitle(fmrMain::AppTitle);
    forms::the<frmDirSelect>().setWithCancel(true);

    reportFolder = TempFolder("reports");
    // This is stored before the window is built or loaded, so the window reads this folder rather
    // than a default.
    Settings().set("Export", "Path", reportFolder.toStdString());
    printFolder = TempFolder("printed");
    std::vector<printing::PrinterDescription> printers(2);
    printers[0].deviceName = "Office Laser";
    printers[0].port = "LPT1:";
    printers[0].pdfOutput = printFolder + "/laser.pdf";
    printers[1].deviceName = "Label Printer";
    printers[1].port = "USB2:";
    printers[1].isDefault = true;
    printers[1].pdfOutput = printFolder + "/label.pdf";
    printing::Printers::setSource(std::make_unique<printing::FixedPrinterSource>(printers));

    main = std::make_unique<fmrMain>();
    auto link = std::make_unique<FakeInstrumentLink>();
    // Only instance 0 opens; a test that clears this list gets a start-up with no instrument
    // connected.
    link->openableInstances = {0};
    // The raw pointer is taken before ownership moves into main, and it stays valid only while
    // main lives.
    instrument = link.get();
    main->SetDevice(std::move(link));
    main->Now = [] { return FixedTime; };
    forms::App::setMainForm(main.get());
    // A derived fixture can set loadInSetUp to false before SetUp, then change settings and call
    // LoadWindow itself.
    if (loadInSetUp)
        LoadWindow();
}

void TunerFixture::LoadWindow()
{
    main->load();
    main->show();
    if (instrument && instrument->open)
        AnswerEnquiry();
}

void TunerFixture::TearDown()
{
    // Clearing bfTestData keeps the loss-of-data question from appearing while the window unloads.
    main->bfTestData = false;   // no closing question
    main->unload();
    forms::unloadAllForms();
    forms::destroyAllForms();
    forms::testing::flushDeferredDeletes();
    forms::App::setMainForm(nullptr);
    main.reset();
    // This second flush catches deletions deferred while main itself was being destroyed.
    forms::testing::flushDeferredDeletes();
}

void TunerFixture::ShowPage(int page)
{
    main->intPage = static_cast<std::int16_t>(page);
    main->ShowPage();
}

void TunerFixture::StartTest(int page, bool answerEnquiry)
{
    ShowPage(page);
    // Queues button 1 as the answer to the connection question that Start raises.
    script.button(1);
    main->cmdStart->click();
    // ASSERT only ends this helper, so callers go on even if the test did not start.
    ASSERT_TRUE(main->TestRunning());
    if (answerEnquiry)
        AnswerEnquiry();
}

QString TunerFixture::TempFolder(const char* prefix) const
{
    return QString::fromStdString(testing_support::TestEnvironment::makeTempDir(prefix).string());
}
