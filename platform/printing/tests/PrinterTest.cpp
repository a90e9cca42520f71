/*
 * Exercises the printer collection, the printer settings, printed output and the set-up dialog
 * against FixedPrinterSource printers that write PDF files into a fresh temporary folder. Printed
 * output is checked with the poppler command-line tools pdftoppm, pdftotext and pdfinfo, which
 * must be installed. SetUp installs a new source before each test, so the registry's printers and
 * current printer start over each time.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>

#include "SampleCharts.h"
#include "chart/SciGraph.h"
#include "forms/testing/ModalScript.h"
#include "printing/PaperSizes.h"
#include "printing/PrinterSetupDialog.h"
#include "printing/PrinterSetupWindow.h"
#include "printing/Printers.h"
#include "testing/TestEnvironment.h"

using namespace printing;

namespace {

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("print").string());
        // The fields in order are name, driver, port, isDefault, supportsLandscape, supportsColour
        // and PDF path. Plotter is the default and cannot print landscape; Mono has no colour, so
        // it starts in monochrome.
        PrinterDescription laser{"Office Laser", "PCL Laser", "LPT1:", false, true, true, dir + "/laser.pdf"};
        PrinterDescription plotter{"Plotter", "HPGL", "COM2:", true, false, true, dir + "/plotter.pdf"};
        PrinterDescription mono{"Mono", "Text", "FILE:", false, true, false, dir + "/mono.pdf"};
        Printers::setSource(std::make_unique<FixedPrinterSource>(std::vector<PrinterDescription>{laser, plotter, mono}));
    }

    // Renders page 1 of a PDF with pdftoppm (poppler-utils).
    QImage pdfPage(const QString& pdf)
    {
        QProcess tool;
        // -singlefile writes dir/page.png with no page-number suffix, and -r 40 renders at 40 dpi,
        // so an A4 page comes out about 330 by 470 pixels.
        tool.start("pdftoppm", {"-png", "-r", "40", "-f", "1", "-l", "1", "-singlefile", pdf, dir + "/page"});
        EXPECT_TRUE(tool.waitForFinished(60000)) << "pdftoppm (Debian poppler-utils) is needed";
        return QImage(dir + "/page.png");
    }

    QString pdfText(const QString& pdf)
    {
        QProcess tool;
        // "-" sends the text to standard output, and -layout keeps each printed line on one output
        // line.
        tool.start("pdftotext", {"-layout", pdf, "-"});
        EXPECT_TRUE(tool.waitForFinished(60000));
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    QString dir;
};

TEST_F(PrinterTest, CollectionAndCurrentPrinter)
{
    ASSERT_EQ(Printers::count(), 3);
    EXPECT_EQ(Printers::item(0)->deviceName(), "Office Laser");
    EXPECT_EQ(Printers::item(0)->port(), "LPT1:");
    EXPECT_EQ(Printers::item(2)->driverName(), "Text");
    // Index 3 is one past the end, so item returns nullptr.
    EXPECT_EQ(Printers::item(3), nullptr);
    EXPECT_EQ(Printers::current()->deviceName(), "Plotter");  // the default

    Printers::setCurrent(Printers::item(0));
    Printers::current()->setCopies(3);
    EXPECT_EQ(Printers::current()->deviceName(), "Office Laser");
    EXPECT_EQ(Printers::item(0)->copies(), 3);  // the current printer is the collection's object

    // An empty source leaves no printer to fall back on, so current becomes nullptr.
    Printers::setSource(std::make_unique<FixedPrinterSource>(std::vector<PrinterDescription>{}));
    EXPECT_EQ(Printers::count(), 0);
    EXPECT_EQ(Printers::current(), nullptr);
}

// A source whose printers change while the program runs.
class ChangingPrinterSource : public PrinterSource {
public:
    // Reads the vector through the pointer at each call, so the test's edits show up on the next
    // refresh.
    explicit ChangingPrinterSource(std::vector<PrinterDescription>* printers) : printers_(printers) {}
    std::vector<PrinterDescription> installedPrinters() const override { return *printers_; }

private:
    std::vector<PrinterDescription>* printers_;
};

TEST_F(PrinterTest, RefreshKeepsInstalledPrintersWithTheirSettingsAndTheCurrentOne)
{
    const auto printer = [](const char* name, bool isDefault = false) {
        PrinterDescription d;
        d.deviceName = name;
        d.isDefault = isDefault;
        return d;
    };
    std::vector<PrinterDescription> installed{printer("Office Laser", true), printer("Plotter")};
    Printers::setSource(std::make_unique<ChangingPrinterSource>(&installed));
    // Plotter becomes current while Office Laser is the default, so the later checks can tell
    // keeping the current printer apart from falling back to the default.
    Printers::setCurrent(Printers::item(1));
    Printers::item(1)->setCopies(4);

    // The new order is New Inkjet, Office Laser, Plotter; Plotter moves to index 2 but keeps its
    // object.
    installed.insert(installed.begin(), printer("New Inkjet"));
    Printers::refresh();
    ASSERT_EQ(Printers::count(), 3);
    EXPECT_EQ(Printers::item(0)->deviceName(), "New Inkjet");
    EXPECT_EQ(Printers::current()->deviceName(), "Plotter");
    EXPECT_EQ(Printers::current()->copies(), 4) << "an installed printer keeps its settings";

    installed.erase(installed.end() - 1);  // the current printer goes
    Printers::refresh();
    EXPECT_EQ(Printers::count(), 2);
    EXPECT_EQ(Printers::current()->deviceName(), "Office Laser") << "the default";
}

TEST_F(PrinterTest, SettingsThePrinterRefusesStayUnchanged)
{
    struct Case {
        const char* what;
        int printer;
        std::function<bool(Printer&)> set;
        std::function<int(const Printer&)> get;
        bool accepted;
        int expected;
    };
    const std::vector<Case> cases = {
        {"landscape", 0, [](Printer& p) { return p.setOrientation(2); }, [](const Printer& p) { return p.orientation(); }, true, 2},
        {"landscape refused", 1, [](Printer& p) { return p.setOrientation(2); }, [](const Printer& p) { return p.orientation(); }, false, 1},
        {"orientation 3", 0, [](Printer& p) { return p.setOrientation(3); }, [](const Printer& p) { return p.orientation(); }, false, 1},
        {"colour refused", 2, [](Printer& p) { return p.setColorMode(2); }, [](const Printer& p) { return p.colorMode(); }, false, 1},
        {"monochrome", 0, [](Printer& p) { return p.setColorMode(1); }, [](const Printer& p) { return p.colorMode(); }, true, 1},
        {"no copies", 0, [](Printer& p) { return p.setCopies(0); }, [](const Printer& p) { return p.copies(); }, false, 1},
        {"duplex", 0, [](Printer& p) { return p.setDuplex(3); }, [](const Printer& p) { return p.duplex(); }, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilding the source from the current descriptions gives each case fresh Printer
        // objects with default settings; otherwise the landscape accepted in the first case would
        // still be set when "orientation 3" expects 1.
        Printers::setSource(std::make_unique<FixedPrinterSource>(Printers::all().empty()
                                                                     ? std::vector<PrinterDescription>{}
                                                                     : [] {
                                                                           std::vector<PrinterDescription> d;
                                                                           for (auto& p : Printers::all())
                                                                               d.push_back(p->description());
                                                                           return d;
                                                                       }()));
        // Indexes follow SetUp: 0 is Office Laser, 1 is Plotter without landscape and 2 is Mono
        // without colour.
        Printer& p = *Printers::item(c.printer);
        EXPECT_EQ(c.set(p), c.accepted);
        EXPECT_EQ(c.get(p), c.expected);
    }
}

TEST_F(PrinterTest, ChartStretchedOverThePrintableArea)
{
    chart::SciGraph graph;
    chart_samples::fillImpedanceChart(graph, 3, 1024);
    auto printer = Printers::item(0);
    Printers::setCurrent(printer);
    ASSERT_TRUE(printer->setOrientation(2));
    printer->setPaperSize(kPaperA4);

    // Printing a blank line first opens the document, so printableSize reads the open job's
    // layout, which is landscape A4 and wider than tall.
    ASSERT_TRUE(printer->printLine(" "));
    const QSize area = printer->printableSize();
    ASSERT_GT(area.width(), area.height());
    // The graph is sized to the printable area before its picture is played over that same
    // rectangle.
    graph.SGprepareimage(area.width(), area.height(), 0, 0);
    ASSERT_TRUE(printer->playPicture(graph.SGgetmeta(), QRect(QPoint(0, 0), area)));
    ASSERT_TRUE(printer->endDoc());
    graph.SGresetimage(0, 0);

    const QImage page = pdfPage(dir + "/laser.pdf");
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    int coloured = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A pixel counts as coloured when its channels differ by more than 100, as in (200,
            // 40, 40); grey and black pixels do not count.
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100;
            dark += c.lightness() < 100;
        }
    EXPECT_GT(coloured, 100);  // the pens
    EXPECT_GT(dark, 100);      // frame, labels
    // Stretched: the plot frame reaches close to both sides of the page.
    int leftmostDark = page.width(), rightmostDark = 0;
    // Only the middle row is scanned, where the frame's left and right edges cross it.
    for (int x = 0; x < page.width(); ++x)
        if (page.pixelColor(x, page.height() / 2).lightness() < 100) {
            leftmostDark = std::min(leftmostDark, x);
            rightmostDark = std::max(rightmostDark, x);
        }
    // At 40 dpi a landscape A4 page is about 470 pixels wide, so the dark pixels must come within
    // about 58 pixels of each side.
    EXPECT_LT(leftmostDark, page.width() / 8);
    EXPECT_GT(rightmostDark, page.width() * 7 / 8);
}

TEST_F(PrinterTest, LinesOfTextInTheChosenFont)
{
    // Printer 2 is Mono. The lines include an empty line and leading spaces, and the checks below
    // look only at the words.
    auto printer = Printers::item(2);
    printer->setFontName("Courier New");
    printer->setFontBold(true);
    for (const QString& line : {QString("          /tmp/report.txt"), QString(), QString("T1  PASS  12.5"),
                                QString("R4  FAIL   0.3")})
        ASSERT_TRUE(printer->printLine(line));
    ASSERT_TRUE(printer->endDoc());
    const QString text = pdfText(dir + "/mono.pdf");
    EXPECT_TRUE(text.contains("/tmp/report.txt")) << text.toStdString();
    // pdftotext widens the gaps between words; compare words only.
    EXPECT_TRUE(text.simplified().contains("T1 PASS 12.5")) << text.toStdString();
    EXPECT_TRUE(text.simplified().contains("R4 FAIL 0.3"));
}

TEST_F(PrinterTest, LongTextRunsOntoFurtherPages)
{
    auto printer = Printers::item(0);
    // A 10-point line is about 42 pixels tall at 300 dpi before any spacing, and the page is a few
    // thousand pixels high, so 200 lines need several pages.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(printer->printLine(QString("line %1").arg(i)));
    ASSERT_TRUE(printer->endDoc());
    QProcess info;
    info.start("pdfinfo", {dir + "/laser.pdf"});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The pattern matches only a page count of exactly 1; "Pages: 12" does not match, because no
    // newline follows its 1.
    EXPECT_FALSE(out.contains(QRegularExpression("Pages:\\s+1\\n")));
    // Finding the last line's text shows that nothing was lost across the page breaks.
    EXPECT_TRUE(pdfText(dir + "/laser.pdf").contains("line 199"));
}

TEST_F(PrinterTest, UnwritableOutputReportsFailure)
{
    // The PDF path lies in a folder that does not exist, so either starting or ending the document
    // must fail.
    PrinterDescription broken{"Broken", "x", "x:", true, true, true, dir + "/missing/folder/out.pdf"};
    Printers::setSource(std::make_unique<FixedPrinterSource>(std::vector<PrinterDescription>{broken}));
    auto printer = Printers::current();
    const bool started = printer->printLine("hello");
    const bool ended = printer->endDoc();
    // The test accepts the failure from either call.
    EXPECT_FALSE(started && ended);
    EXPECT_FALSE(QFileInfo::exists(dir + "/missing/folder/out.pdf"));
}

TEST_F(PrinterTest, SetupDialogCarriesSettingsBothWays)
{
    PrinterSetupDialog setup;
    setup.printerName = "Plotter";
    setup.copies = 2;
    setup.orientation = 1;
    // Code 8 is A3; it must pass through the window unchanged.
    setup.paperSize = 8;
    setup.flags = 320;

    // Building the window directly, without show, lets the test read and change its controls.
    PrinterSetupWindow window(setup, nullptr);
    ASSERT_EQ(window.printerList()->count(), 3);
    EXPECT_EQ(window.printerList()->currentText(), "Plotter");
    EXPECT_EQ(window.copiesBox()->value(), 2);
    window.printerList()->setCurrentIndex(0);
    window.copiesBox()->setValue(4);
    window.landscapeOption()->setChecked(true);
    window.apply(setup);
    EXPECT_EQ(setup.printerName, "Office Laser");
    EXPECT_EQ(setup.copies, 4);
    EXPECT_EQ(setup.orientation, 2);
    EXPECT_EQ(setup.paperSize, 8);

    forms::testing::ModalScript script;
    // The scripted answer operates the shown window: it picks Mono and rejects, after which show
    // must report no confirmation and leave the printer name as apply last wrote it.
    script.operate(
        [](const forms::ModalRequest& request) {
            auto* shown = static_cast<PrinterSetupWindow*>(request.dialog);
            shown->printerList()->setCurrentIndex(2);
            shown->reject();
        },
        forms::ModalKind::PrinterSetup);
    EXPECT_FALSE(setup.show(nullptr));
    EXPECT_EQ(setup.printerName, "Office Laser");
}

TEST_F(PrinterTest, SetupDialogGoesThroughTheModalHook)
{
    PrinterSetupDialog setup;
    setup.printerName = "Plotter";
    setup.copies = 2;

    // The answers are used in order, one per show: a cancel, a plain button answer that confirms
    // the settings as they stand, and an operation that picks Mono, sets 5 copies and accepts.
    forms::testing::ModalScript script;
    script.cancel();
    script.button(1);
    script.operate(
        [](const forms::ModalRequest& request) {
            auto* shown = static_cast<PrinterSetupWindow*>(request.dialog);
            shown->printerList()->setCurrentIndex(2);
            shown->copiesBox()->setValue(5);
            shown->accept();
        },
        forms::ModalKind::PrinterSetup);

    EXPECT_FALSE(setup.show(nullptr));
    // The button answer confirms without touching the window, so apply writes back Plotter and 2
    // copies unchanged.
    EXPECT_TRUE(setup.show(nullptr));
    EXPECT_EQ(setup.printerName, "Plotter");
    EXPECT_EQ(setup.copies, 2);
    EXPECT_TRUE(setup.show(nullptr));
    EXPECT_EQ(setup.printerName, "Mono");
    EXPECT_EQ(setup.copies, 5);

    // Each show goes through the hook once, and the request's text carries the printer name given
    // to the dialog.
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[0].kind, forms::ModalKind::PrinterSetup);
    EXPECT_EQ(script.seen()[0].title, "Print Setup");
    EXPECT_EQ(script.seen()[0].text, "Plotter");
}

TEST(PaperSizesTest, CodesAndPageSizes)
{
    EXPECT_EQ(pageSizeOfCode(9).id(), QPageSize::A4);
    EXPECT_EQ(pageSizeOfCode(1).id(), QPageSize::Letter);
    EXPECT_EQ(pageSizeOfCode(8).id(), QPageSize::A3);
    // 999 has no entry, so it falls back to A4.
    EXPECT_EQ(pageSizeOfCode(999).id(), QPageSize::A4);
    EXPECT_EQ(codeOfPageSize(QPageSize(QPageSize::A5)), 11);
    // A0 has no code, so it comes back as user-defined (256).
    EXPECT_EQ(codeOfPageSize(QPageSize(QPageSize::A0)), kPaperUserDefined);
}

}  // namespace
