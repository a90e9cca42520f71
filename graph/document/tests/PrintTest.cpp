// The print dialog (paper names, orientation, printer choice and set-up,
// printing to PDF printers read back with poppler) and the file properties.
#include "DocumentDialogFixture.h"

#include "document/frmFileProperties.h"
#include "document/frmPrintDialog.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "printing/PrinterSetupWindow.h"
#include "testing/KeptFiles.h"
#include "testing/TestEnvironment.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSpinBox>

namespace {

using printing::Printers;

// Fixture for the print dialog tests. `dialog` is bound to the instance that
// `forms::the<frmPrintDialog>()` returns, so every test reads and operates the same print dialog
// object that the menu and tool bar open.
class PrintTest : public DocumentDialogFixture {
protected:
    frmPrintDialog& dialog = forms::the<frmPrintDialog>();

    // File > Print (or its tool button) with a callback that operates the dialog.
    void Print(const std::function<void()>& operate, bool fromToolBar = false)
    {
        // The callback is queued before the click because the dialog is shown modally during the
        // click and this callback stands in for the user. It first checks that the modal form
        // really is the print dialog, then runs the test's own steps.
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &dialog);
            operate();
        });
        // Index 6 counts from 1 along the tool bar: New, Open, Save, Export Data, a separator,
        // then Print.
        if (fromToolBar)
            main->tbToolBar->click(6);   // "Print"
        else
            main->mnuFilePrint_Click();
    }

    // Runs an external tool synchronously, waiting up to 60000 ms, and returns its standard output
    // decoded as UTF-8. A tool that is missing or does not finish fails the test with the tool's
    // name, but whatever output there is (possibly empty) is still returned.
    QString RunTool(const QString& program, const QStringList& arguments)
    {
        QProcess tool;
        tool.start(program, arguments);
        EXPECT_TRUE(tool.waitForFinished(60000)) << program.toStdString() << " (Debian poppler-utils) is needed";
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
};

TEST_F(PrintTest, PaperSizeNames)
{
    struct Case {
        std::int16_t code;
        const char* name;
    };
    // Named codes (1, 9, 20, 41) give their paper names and 256 gives "User-defined". Zero, 42 and
    // a negative code all fall back to "Unknown", so both ends of the named range are checked.
    for (const Case& c : {Case{1, "Letter, 8 1/2 x 11 in."}, Case{9, "A4, 210 x 297 mm"},
                          Case{20, "Envelope #10, 4 1/8 x 9 1/2 in."}, Case{41, "German Legal Fanfold, 8 1/2 x 13 in."},
                          Case{256, "User-defined"}, Case{0, "Unknown"}, Case{42, "Unknown"}, Case{-1, "Unknown"}})
        EXPECT_EQ(frmPrintDialog::PaperSizeName(c.code), c.name) << c.code;
}

TEST_F(PrintTest, OrientationFollowsTheStoredChoice)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    r41::SettingsStore settings = MainModule::RunningTitleSettings();
    struct Case {
        const char* stored;
        bool landscape;
    };
    // Only the exact text "Portrate" reads back as portrait. Lower case "portrate", an empty
    // string and the spelling "Portrait" all load as landscape.
    for (const Case& c : {Case{"Landscape", true}, Case{"Portrate", false}, Case{"portrate", true}, Case{"", true},
                          Case{"Portrait", true}}) {
        SCOPED_TRACE(c.stored);
        // Each round stores the text, attaches the graph and loads the dialog, so the orientation
        // is read from the setting at load time.
        settings.set("Print", "Orientation", c.stored);
        dialog.SetGraph(doc->sgGraph.get());
        dialog.load();
        EXPECT_EQ(dialog.OptLandscape->isChecked(), c.landscape);
        // Loading also applies the choice to the current printer: orientation code 2 for landscape
        // and 1 for portrait.
        EXPECT_EQ(Printers::current()->orientation(), c.landscape ? 2 : 1);
        // Closing stores what is chosen.
        (c.landscape ? dialog.OptPortrait : dialog.OptLandscape)->setChecked(true);
        // Unloading writes the opposite choice just made. Portrait is stored as "Portrate", the
        // one spelling that reads back as portrait.
        dialog.unload();
        EXPECT_EQ(settings.get("Print", "Orientation", ""), c.landscape ? "Portrate" : "Landscape");
    }
    // With the key removed the dialog comes up portrait. An empty stored value, by contrast, gave
    // landscape above, so a missing key and an empty key are read differently.
    settings.removeKey("Print", "Orientation");
    dialog.load();
    EXPECT_TRUE(dialog.OptPortrait->isChecked());   // nothing stored: portrait
    dialog.unload();
}

// One page, not blank, in the orientation chosen; the landscape page is the
// picture the issue asks for.
TEST_F(PrintTest, PrintsTheGraphOnOnePage)
{
    // The fixture's document sets up the caption "Transducer sweep", the printer "Office Laser" on
    // "LPT1:" and the PDF file checked below.
    TransducerDocument();
    const QString pdf = folder + "/laser.pdf";
    // Portrait is printed from the File menu and landscape from the tool button, so one loop
    // covers both ways in.
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        // The old file is removed so that pdfinfo and pdftoppm read this round's print, not the
        // previous one.
        QFile::remove(pdf);
        Print([&] {
            EXPECT_EQ(dialog.caption(), "Transducer sweep");
            EXPECT_EQ(dialog.comboPrinterList->currentText(), "Office Laser");
            EXPECT_EQ(dialog.lblPrinterStatus->text(), "LPT1:");
            (landscape ? dialog.OptLandscape : dialog.OptPortrait)->setChecked(true);
            dialog.BtnOK->click();
        }, landscape);
        EXPECT_FALSE(dialog.isLoaded());
        // The pattern needs "Pages:", whitespace, then exactly 1 and a newline. A count of 10 or
        // 11 does not match.
        EXPECT_TRUE(RunTool("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\n")));
        const QString page = folder + (landscape ? "/landscape" : "/portrait");
        // Renders at 60 dpi. With -singlefile no page number is appended, so the image is the page
        // path plus ".png".
        RunTool("pdftoppm", {"-png", "-r", "60", "-singlefile", pdf, page});
        const QImage image(page + ".png");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width() > image.height(), landscape);
        // Every second pixel in each direction is sampled, a quarter of the page. A pixel counts
        // as coloured when its largest channel exceeds its smallest by more than 100: (200, 40,
        // 40) spreads 160 and counts, while grey (128, 128, 128) spreads 0. Black, white and grey
        // axes therefore never count, only the coloured pens.
        int coloured = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100;
            }
        EXPECT_GT(coloured, 200);   // the three pens
        if (landscape) {
            // Only the landscape round's PNG and PDF are kept, under fixed names in "screenshots",
            // and each keep must report success.
            EXPECT_TRUE(testing_support::KeepFile(page + ".png", "screenshots", "tarnveil-print-impedance.png"));
            EXPECT_TRUE(testing_support::KeepFile(pdf, "screenshots", "tarnveil-print-impedance.pdf"));
        }
    }
    // The landscape round ran last, so closing it left "Landscape" stored.
    EXPECT_EQ(MainModule::RunningTitleSettings().get("Print", "Orientation", ""), "Landscape");
}

// The plotter (index 1) refuses landscape. Checking landscape while it is selected flips the
// dialog back to portrait and sets orientation code 1.
TEST_F(PrintTest, APrinterThatRefusesLandscapeGetsPortrait)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    MainModule::RunningTitleSettings().set("Print", "Orientation", "Landscape");
    Print([&] {
        EXPECT_TRUE(dialog.OptLandscape->isChecked());
        dialog.comboPrinterList->setCurrentIndex(1);   // the plotter
        EXPECT_EQ(Printers::current()->deviceName(), "Plotter");
        EXPECT_EQ(dialog.lblPrinterStatus->text(), "COM2:");
        dialog.OptLandscape->setChecked(true);
        EXPECT_TRUE(dialog.OptPortrait->isChecked());
        EXPECT_EQ(Printers::current()->orientation(), 1);
        dialog.btnCancel->click();
    });
    // Cancel prints nothing, so the plotter's output file must not exist.
    EXPECT_FALSE(QFileInfo::exists(folder + "/plotter.pdf"));
    // Choosing a printer in the list changes `Printers::current` at once, and cancelling does not
    // undo it.
    EXPECT_EQ(Printers::current()->deviceName(), "Plotter");   // the choice stays until the program ends
    (void)doc;
}

// The current printer is set to item 1 before the dialog opens. Refilling the list must select
// that printer again rather than the first entry.
TEST_F(PrintTest, FillingThePrinterListKeepsTheCurrentPrinter)
{
    NewDocument(TestType::Impedance);
    Printers::setCurrent(Printers::item(1));
    Printers::item(0)->setCopies(1);
    Print([&] {
        EXPECT_EQ(dialog.comboPrinterList->count(), 2);
        EXPECT_EQ(dialog.comboPrinterList->currentText(), "Plotter");
        // Each entry's data is its index into `Printers::item`, so list position and printer index
        // agree.
        EXPECT_EQ(dialog.comboPrinterList->itemData(0).toInt(), 0);
        EXPECT_EQ(dialog.comboPrinterList->itemData(1).toInt(), 1);
        EXPECT_EQ(dialog.lblPaperSize->text(), frmPrintDialog::PaperSizeName(Printers::item(1)->paperSize()));
        dialog.btnCancel->click();
    });
    EXPECT_EQ(Printers::current()->deviceName(), "Plotter");
}

// With a source that describes no printers the list is empty and OK and Setup are disabled.
// Choosing landscape must still be possible before cancelling.
TEST_F(PrintTest, WithoutPrintersTheDialogSaysSo)
{
    NewDocument(TestType::Impedance);
    Printers::setSource(std::make_unique<printing::FixedPrinterSource>(std::vector<printing::PrinterDescription>{}));
    Print([&] {
        EXPECT_EQ(dialog.comboPrinterList->count(), 0);
        EXPECT_EQ(dialog.lblPrinterStatus->text(), "No printer is installed");
        EXPECT_FALSE(dialog.BtnOK->isEnabled());
        EXPECT_FALSE(dialog.btnSetup->isEnabled());
        dialog.OptLandscape->setChecked(true);
        dialog.btnCancel->click();
    });
}

// The only printer writes into a folder that does not exist, so printing fails. The script clicks
// OK in the print dialog and answers the following message box with button 1.
TEST_F(PrintTest, AFailedPrintIsReportedWithThePrinter)
{
    NewDocument(TestType::Impedance);
    Printers::setSource(std::make_unique<printing::FixedPrinterSource>(std::vector<printing::PrinterDescription>{
        {"Broken", "PDF", "FILE:", true, true, true, folder + "/missing/out.pdf"}}));
    script.operate([&](const forms::ModalRequest&) { dialog.BtnOK->click(); }).button(1);
    main->mnuFilePrint_Click();
    // Two modal requests are recorded: the print dialog, then the error box naming the printer.
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].text, "The graph could not be printed on Broken");
    EXPECT_EQ(script.seen()[1].title, "Print Error");
    EXPECT_FALSE(dialog.isLoaded());
    // The failed print must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(folder + "/missing"));
}

// A cancelled setup keeps the current printer. An accepted one switches to the plotter with 3
// copies, but the landscape choice made in setup ends as orientation 1 because the plotter refuses
// it.
TEST_F(PrintTest, SetupCarriesThePrinterAndItsSettings)
{
    NewDocument(TestType::Impedance);
    Print([&] {
        // Cancelled: nothing changes.
        script.operate([](const forms::ModalRequest& request) {
            // The cast relies on the callback being registered for `ModalKind::PrinterSetup` only.
            auto* window = static_cast<printing::PrinterSetupWindow*>(request.dialog);
            EXPECT_EQ(window->printerList()->currentText(), "Office Laser");
            window->printerList()->setCurrentIndex(1);
            window->reject();
        }, forms::ModalKind::PrinterSetup);
        dialog.btnSetup->click();
        EXPECT_EQ(Printers::current()->deviceName(), "Office Laser");

        script.operate([](const forms::ModalRequest& request) {
            auto* window = static_cast<printing::PrinterSetupWindow*>(request.dialog);
            window->printerList()->setCurrentIndex(1);
            window->copiesBox()->setValue(3);
            window->landscapeOption()->setChecked(true);   // the plotter refuses it
            window->accept();
        }, forms::ModalKind::PrinterSetup);
        dialog.btnSetup->click();
        dialog.btnCancel->click();
    });
    const auto plotter = Printers::current();
    EXPECT_EQ(plotter->deviceName(), "Plotter");
    EXPECT_EQ(plotter->copies(), 3);
    EXPECT_EQ(plotter->orientation(), 1);
    // After setup the first printer no longer follows the system default.
    EXPECT_FALSE(Printers::item(0)->trackDefault());
}

// After an accepted setup the already open print dialog shows the new printer's name, its status
// text "COM2:" and portrait.
TEST_F(PrintTest, DialogShowsTheChosenPrinterAfterSetup)
{
    NewDocument(TestType::Impedance);
    Print([&] {
        script.operate([](const forms::ModalRequest& request) {
            auto* window = static_cast<printing::PrinterSetupWindow*>(request.dialog);
            window->printerList()->setCurrentIndex(1);
            window->accept();
        }, forms::ModalKind::PrinterSetup);
        dialog.btnSetup->click();
        EXPECT_EQ(dialog.comboPrinterList->currentText(), "Plotter");
        EXPECT_EQ(dialog.lblPrinterStatus->text(), "COM2:");
        EXPECT_TRUE(dialog.OptPortrait->isChecked());
        dialog.btnCancel->click();
    });
}

// ---- file properties ----

TEST_F(PrintTest, ProvenanceStampSplit)
{
    struct Case {
        const char* stamp;
        const char* version;
        const char* instrument;
        const char* date;
    };
    // As these cases show, the version is the text up to "|" and keeps its trailing space. The
    // instrument lies between "| " and the first " : " after it, and the date is everything after
    // that " : ". In "a | x : y : z" that gives "x" and "y : z". With no "|" the version is empty.
    // With no " : " after "|", or with the two separators out of order or sharing a space, the
    // instrument reads "Old graph format" and the date "Not available".
    const Case cases[] = {
        {"Tarnveil V1.0.0 | 40123 V1.16.3 : 14/12/2026", "Tarnveil V1.0.0 ", "40123 V1.16.3", "14/12/2026"},
        {"Tarnveil V1.0.0 | No device connected : ", "Tarnveil V1.0.0 ", "No device connected", ""},
        {"Tarnveil V1.0.0 | 40123 V1.16.3", "Tarnveil V1.0.0 ", "Old graph format", "Not available"},
        {"Tarnveil V1.0.0", "", "Old graph format", "Not available"},
        {"", "", "Old graph format", "Not available"},
        {"a : b | c", "a : b ", "Old graph format", "Not available"},   // separators out of order
        {"a | : b", "a ", "Old graph format", "Not available"},         // they overlap
        {"a |  : b", "a ", "", "b"},
        {"a | x : y : z", "a ", "x", "y : z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        const frmFileProperties::StampParts parts = frmFileProperties::SplitStamp(c.stamp);
        EXPECT_EQ(parts.version, c.version);
        EXPECT_EQ(parts.instrument, c.instrument);
        EXPECT_EQ(parts.date, c.date);
    }
}

TEST_F(PrintTest, FilePropertiesOfTheActiveDocument)
{
    frmFileProperties& properties = forms::the<frmFileProperties>();
    frmDocument* doc = NewDocument(TestType::Impedance);
    // The file properties take the version, instrument and date from the stamp held as the graph's
    // TX axis label.
    doc->sgGraph->setTXAxisLabel("Tarnveil V1.0.0 | 40123 V1.16.3 : 14/12/2026");
    // Queues one scripted answer that checks the labels and clicks OK. It must be queued again
    // before each opening of the properties.
    const auto show = [&](std::function<void()> check) {
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &properties);
            check();
            properties.btnOKButton->click();
        });
    };
    show([&] {
        // An unsaved document shows "Not yet saved" for both its name and its path.
        EXPECT_EQ(properties.lblFileName->text(), "Not yet saved");
        EXPECT_EQ(properties.lblFilePath->text(), "Not yet saved");
        EXPECT_EQ(properties.lblInstrument->text(), "40123 V1.16.3");
        EXPECT_EQ(properties.lblDate->text(), "14/12/2026");
    });
    main->mnuFileProperties_Click();
    EXPECT_TRUE(properties.isLoaded());   // OK only hides it

    doc->SetFileName(folder + "/crystal.gzd");
    doc->sgGraph->setTXAxisLabel("Tarnveil V1.0.0 | 40123");
    show([&] {
        EXPECT_EQ(properties.lblFileName->text(), "crystal.gzd");
        // The path label is the folder with a trailing "/", kept apart from the file name.
        EXPECT_EQ(properties.lblFilePath->text(), folder + "/");
        EXPECT_EQ(properties.lblVersion->text(), "Tarnveil V1.0.0 ");
        EXPECT_EQ(properties.lblInstrument->text(), "Old graph format");
        EXPECT_EQ(properties.lblDate->text(), "Not available");
    });
    // The graph's own Properties menu item opens the same form as File > Properties.
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::Properties, 0);
    // Two recorded requests show that both the File menu and the graph menu opened the properties
    // through the script.
    EXPECT_EQ(script.seen().size(), 2u);
}

}  // namespace
