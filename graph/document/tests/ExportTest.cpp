// The export dialog: image names and sizes, the text export's calls to the
// link control and the file they give, failures, and the dialog's settings.
#include "DocumentDialogFixture.h"

#include "document/frmExportData.h"

#include "forms/App.h"
#include "forms/Events.h"
#include "testing/FileText.h"
#include "testing/OrdinaryUser.h"
#include "testing/PipeReader.h"
#include "testing/SkippedRow.h"
#include "testing/KeptFiles.h"
#include "testing/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Fixture for driving the export dialog against documents built by the shared document fixture;
// each test reaches the same dialog through the member below.
class ExportTest : public DocumentDialogFixture {
protected:
    // Bound when the fixture object is built, so every test and helper in this file talks to the
    // dialog returned by forms::the.
    frmExportData& dialog = forms::the<frmExportData>();

    // An impedance document with three points on pen 1 and one on pen 3, a
    // title and a provenance stamp.
    frmDocument* SmallImpedanceDocument()
    {
        // Impedance is the document type whose text export carries the eight impedance-derived
        // columns checked in TextExportCallsAndFile.
        frmDocument* doc = NewDocument(TestType::Impedance);
        // The last argument counts up 0, 1, 2 within the pen. The expected text lists these points
        // in reverse, with 3000 Hz first and 1000 Hz last.
        doc->AddImpedancePoint(1000, 100, 0, 1, 0);
        doc->AddImpedancePoint(2000, 50, 0, 1, 1);
        doc->AddImpedancePoint(3000, 25, 0, 1, 2);
        // Index 2 is the third pen, which the export labels "Pen  3"; its one point goes in at
        // index 0.
        doc->gCurrentPen = 2;
        doc->AddImpedancePoint(500, 10, 0, 1, 0);
        // Back to the first pen, so only the 500 Hz point lands on the third one.
        doc->gCurrentPen = 0;
        // The title is both the name the save prompt proposes and the "Graph title" line of the
        // export header.
        doc->sgGraph->setMainTitle("Crystal");
        // The export reads its provenance from this label: SetExportedFrom receives the part
        // before " | " and SetExportSource the whole label.
        doc->sgGraph->setTXAxisLabel("Tarnveil V1.0.0 | No device connected : 14/12/2026");
        return doc;
    }
};

// Each case sets the resolution and the two aspect sliders, exports, then checks the path the
// dialog settles on and the size read back from the file.
TEST_F(ExportTest, ImageNamesAndSizes)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    // The graph needs data so that the export has something to draw.
    FillPiezoPen(doc, 0, 200, 1.0);
    // The dotted folder name shows that only the final path component is treated as a name with an
    // extension: "data.2024/plot" gains ".jpg" and the folder is untouched.
    QDir(folder).mkpath("data.2024");
    struct Case {
        const char* chosen;
        std::int16_t format;
        int resolution, xPercent, yPercent;
        const char* written;   // empty: nothing is written
        QSize size;            // pixels, or metafile units
    };
    // Full size follows the resolution index: 0 gives 320 (50% gives 160), 1 gives 640, 3 gives
    // 1024 (75% gives 768) and -1 gives 1600. From the first dot of the file name on, the name is
    // replaced by the format's extension, so "graph.two.jpg" becomes "graph.bmp". An index of -1
    // and a format of 7 both write nothing.
    const Case cases[] = {
        {"data.2024/plot", ImageExportFormat::Jpeg, 3, 75, 100, "data.2024/plot.jpg", {768, 1024}},
        {"graph.two.jpg", ImageExportFormat::Bitmap, 0, 50, 50, "graph.bmp", {160, 160}},
        {"chart.bmp", ImageExportFormat::Metafile, 2, 100, 50, "chart.wmf", {20000, 10000}},
        {"nosize.jpg", ImageExportFormat::Jpeg, -1, 100, 100, "", {1600, 1600}},
        {"odd", 7, 1, 100, 100, "", {640, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The dialog reads the controls when it exports, so they are set before each call rather
        // than through settings.
        forms::setListIndex(dialog.combResolution.get(), c.resolution);
        dialog.sldXRatio->setValue(c.xPercent);
        dialog.sldYRatio->setValue(c.yPercent);
        QString name = folder + "/" + c.chosen;
        // ExportFile takes the name by reference and rewrites it to the path it actually uses,
        // which is what the checks below compare.
        const bool written = dialog.ExportFile(name, c.format, false);
        // An empty expected path means the export must report failure.
        EXPECT_EQ(written, *c.written != 0);
        if (!*c.written) {
            // For the refused cases, the width the export settled on is still compared, through
            // SGnarg1, before anything was written.
            EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
            EXPECT_EQ(doc->sgGraph->SGnarg1(), c.size.width());
            continue;
        }
        EXPECT_EQ(name, folder + "/" + c.written);
        if (c.format == ImageExportFormat::Metafile) {
            // In a placeable metafile header, offsets 10 and 12 hold the bounding box's right and
            // bottom edges as unsigned little-endian 16-bit words. For example, 20000 is stored as
            // the bytes 0x20, 0x4E.
            const QByteArray head = ReadAll(name).left(14);
            const auto word = [&head](int at) { return int(quint8(head[at]) | (quint8(head[at + 1]) << 8)); };
            EXPECT_EQ(QSize(word(10), word(12)), c.size);   // the placeable header's bounding box
        } else {
            // QImageReader gets the size from the file's header without decoding the pixels.
            QImageReader reader(name);
            EXPECT_EQ(reader.size(), c.size);
        }
    }
}

// The text export as the link control sees it: header on and off, one pen
// and all, and the file written byte for byte.
TEST_F(ExportTest, TextExportCallsAndFile)
{
    // The export works on the active document, so the returned pointer is not needed.
    SmallImpedanceDocument();
    const std::string stamp = "Tarnveil V1.0.0 | No device connected : 14/12/2026";
    // "{d}" stands for the delimiter and "{t}" for the line end; the loop before each comparison
    // substitutes them for the case.
    const std::string titles = "Frequency (Hz){d}Impedance (Ohms){d}Admittance (S){d}Phase angle (Degrees){d}"
                               "Resistance (Ohms){d}Reactance (Ohms){d}Conductance (S){d}Susceptance (S){t}";
    // Each value is derived from the point: 3000 Hz at 25 ohms gives admittance and conductance
    // 1/25 = 0.04, resistance 25 and reactance 0. Susceptance prints as -0, and every number uses
    // an 8-digit mantissa with a 3-digit exponent.
    const std::string pen1 = "Points       : 3{t}Pen legend   : Pen  1{t}Resonance    : N/A{t}Capacitance  : N/A{t}" +
                             titles +
                             "3.00000000e+003{d}2.50000000e+001{d}4.00000000e-002{d}0.00000000e+000{d}2.50000000e+001{d}"
                             "0.00000000e+000{d}4.00000000e-002{d}-0.00000000e+000{t}"
                             "2.00000000e+003{d}5.00000000e+001{d}2.00000000e-002{d}0.00000000e+000{d}5.00000000e+001{d}"
                             "0.00000000e+000{d}2.00000000e-002{d}-0.00000000e+000{t}"
                             "1.00000000e+003{d}1.00000000e+002{d}1.00000000e-002{d}0.00000000e+000{d}1.00000000e+002{d}"
                             "0.00000000e+000{d}1.00000000e-002{d}-0.00000000e+000{t}";
    // 500 Hz at 10 ohms gives 0.1 S for both admittance and conductance.
    const std::string pen3 = "Points       : 1{t}Pen legend   : Pen  3{t}Resonance    : N/A{t}Capacitance  : N/A{t}" +
                             titles +
                             "5.00000000e+002{d}1.00000000e+001{d}1.00000000e-001{d}0.00000000e+000{d}1.00000000e+001{d}"
                             "0.00000000e+000{d}1.00000000e-001{d}-0.00000000e+000{t}";
    // A pen of 10 asks for all pens, as the SaveExportFile 10 call in the first case shows.
    struct Case {
        const char* what;
        std::int16_t pen;
        bool header, comma, unix;
        std::vector<std::string> calls;
        std::string text;
    };
    // With all pens chosen, each of the ten pens gets a legend and a CalcPeak call, but
    // AddExportZData is sent only for pens 0 and 2, which hold points. Empty pens also leave no
    // block in the file.
    std::vector<std::string> allPens;
    for (int pen = 0; pen < 10; ++pen) {
        allPens.push_back("SetPenLegend Pen  " + std::to_string(pen + 1) + " " + std::to_string(pen));
        if (pen == 0)
            allPens.push_back("AddExportZData pen 0: points 0-2");
        if (pen == 2)
            allPens.push_back("AddExportZData pen 2: points 0-0");
        allPens.push_back("CalcPeak " + std::to_string(pen) + " -1");
    }
    allPens.push_back("SaveExportFile 10");
    // The header calls precede every pen call; SetExportFormat shows the delimiter and the line
    // end in brackets.
    std::vector<std::string> headerAndAll = {"InitialiseExportData", "SetExportFileName", "SetExportFormat [, ] [\r\n]",
                                             "SetExportHeader 1", "SetExportedFrom Tarnveil V1.0.0",
                                             "SetExportSource " + stamp, "SetGraphTitle Crystal"};
    headerAndAll.insert(headerAndAll.end(), allPens.begin(), allPens.end());
    // The empty-pen case still succeeds and still calls SaveExportFile, but the file it leaves is
    // empty.
    const Case cases[] = {
        {"header, all pens, comma, CR LF", 10, true, true, false, headerAndAll,
         "Exported from: Tarnveil V1.0.0{t}Acquired by  : " + stamp + "{t}Graph title  : Crystal{t}" + pen1 + pen3},
        {"no header, pen 3, tab, LF", 2, false, false, true,
         {"InitialiseExportData", "SetExportFileName", "SetExportFormat [\t] [\n]", "SetExportHeader 0",
          "SetPenLegend Pen  3 2", "AddExportZData pen 2: points 0-0", "CalcPeak 2 -1", "SaveExportFile 2"},
         pen3},
        {"an empty pen", 5, false, true, true,
         {"InitialiseExportData", "SetExportFileName", "SetExportFormat [, ] [\n]", "SetExportHeader 0",
          "SetPenLegend Pen  6 5", "CalcPeak 5 -1", "SaveExportFile 5"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorded calls accumulate, so they are cleared for each case to see only its own
        // export.
        exports->exportCalls.clear();
        const QString file = folder + "/export.txt";
        EXPECT_TRUE(dialog.ExportTextFile(file, false, false, c.pen, 0, c.header, c.comma, c.unix));
        EXPECT_EQ(exports->exportCalls, c.calls);
        std::string expected = c.text;
        // Replaces every occurrence of each mark. The replacement never contains a mark, so the
        // inner loop ends.
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{d}", c.comma ? ", " : "\t"},
                                          std::pair<std::string, std::string>{"{t}", c.unix ? "\n" : "\r\n"}})
            for (std::size_t at; (at = expected.find(mark)) != std::string::npos;)
                expected.replace(at, mark.size(), value);
        // A byte-for-byte comparison, so the delimiter and the CR LF or LF line ends must match
        // exactly.
        EXPECT_EQ(ReadAll(file).toStdString(), expected);
    }
}

TEST_F(ExportTest, TextSaveProposesTheTitleAndAsksBeforeOverwriting)
{
    SmallImpedanceDocument();
    // The name saved is "report.txt": everything from the first dot on is replaced by ".txt".
    const QString chosen = folder + "/report.final.txt";
    // Tab 0 is the text page, where btnSaveImage saves the data. optPenSelect[0] picks the first
    // pen, whose block starts "Points       : 3".
    const auto save = [&] {
        dialog.UpdateDialog();
        dialog.SSTab1->setCurrentIndex(0);
        dialog.optPenSelect[0]->setChecked(true);
        dialog.btnSaveImage->click();
    };
    // Queues the path that the save-file prompt will return.
    script.text(chosen);
    save();
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].kind, forms::ModalKind::SaveFile);
    // The prompt's text is the proposed name, taken from the graph title.
    EXPECT_EQ(script.seen()[0].text, "Crystal");
    const QByteArray first = ReadAll(folder + "/report.txt");
    EXPECT_TRUE(first.startsWith("Exported from: Tarnveil V1.0.0"));
    EXPECT_FALSE(dialog.isLoaded());   // Save closes the dialog

    // The file exists: No keeps it, Yes replaces it.
    AppSettings().set("ExportTxt", "IncludeHeader", "0");
    // Answer 7 goes to the overwrite question that follows the save prompt.
    script.text(chosen).button(7);
    save();
    EXPECT_EQ(ReadAll(folder + "/report.txt"), first);
    // Answer 6 goes to the overwrite question.
    script.text(chosen).button(6);
    save();
    EXPECT_TRUE(ReadAll(folder + "/report.txt").startsWith("Points       : 3"));
    // The seen list keeps growing across saves: index 1 is the second save prompt and index 2 is
    // the overwrite question that followed it.
    EXPECT_EQ(script.seen()[2].title, "File Save");
}

// Each is reported with its path and why. Among them, in a folder that is
// sticky and writable by everyone, a link that another user planted under the
// export's name: it would name a file of the user's, and is not followed; and
// a pipe another user made there and reads: nothing is written into it.
TEST_F(ExportTest, FilesThatCannotBeWrittenAreReported)
{
    SmallImpedanceDocument();
    // A directory named like the text file, so opening it for writing gives EISDIR.
    QDir(folder).mkpath("taken.txt");   // a folder where the file should go
    struct Case {
        const char* name;
        bool text;
        const char* reported;
        std::string reason;
    };
    // One reason text covers the planted link and the pipe.
    const std::string planted = "Another user's file, link, pipe or device in a shared folder";
    // The image name gains ".bmp" in the report; the text name keeps the ".txt" it was given.
    std::vector<Case> cases = {Case{"missing/graph", false, "missing/graph.bmp", std::strerror(ENOENT)},
                               Case{"missing/data.txt", true, "missing/data.txt", std::strerror(ENOENT)},
                               Case{"taken.txt", true, "taken.txt", std::strerror(EISDIR)}};
    // The target of the planted link. Its content is checked at the end to show the link was not
    // written through.
    const std::filesystem::path own = (folder + "/own.ini").toStdString();
    std::ofstream(own) << "the user's own file";
    std::filesystem::path pipe;
    // Changing a link's owner needs that privilege; without it these rows are recorded as skipped.
    if (testing_support::canGiveFilesAway()) {
        const std::filesystem::path shared = (folder + "/shared").toStdString();
        std::filesystem::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        // lchown changes the owner of the link itself, not of the file it points to.
        std::filesystem::create_symlink(own, shared / "planted.txt");
        ::lchown((shared / "planted.txt").c_str(), testing_support::otherUserId(), testing_support::otherUserId());
        pipe = testing_support::plantPipe(shared, "piped.bmp");
        // The pipe is reached twice: the image export appends ".bmp" to "shared/piped", and the
        // text export names "shared/piped.bmp" outright.
        cases.push_back(Case{"shared/planted.txt", true, "shared/planted.txt", planted});
        cases.push_back(Case{"shared/piped", false, "shared/piped.bmp", planted});
        cases.push_back(Case{"shared/piped.bmp", true, "shared/piped.bmp", planted});
    } else {
        testing_support::SkipRow("the planted link and pipe", "only root can give them to another user");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader for each case keeps the pipe's read end open. Otherwise, under POSIX,
        // opening it for writing would block or fail, and the test would not show that the dialog
        // itself refused.
        std::optional<testing_support::PipeReader> reader;
        if (!pipe.empty())
            reader.emplace(pipe);
        // Answers the error box each failed export shows.
        script.button(1);
        QString name = folder + "/" + c.name;
        // Text export of all pens with a header, a comma delimiter and CR LF line ends.
        const bool written = c.text ? dialog.ExportTextFile(name, false, false, 10, 0, true, true, false)
                                    : dialog.ExportFile(name, ImageExportFormat::Bitmap, false);
        EXPECT_FALSE(written);
        const forms::ModalRequest& shown = script.seen().back();
        // The message gives the kind of export, the full path the export settled on, a newline,
        // then the reason.
        EXPECT_EQ(shown.text, QString(c.text ? "The data could not be written to " : "The image could not be written to ") +
                                  folder + "/" + c.reported + "\n" + QString::fromStdString(c.reason));
        EXPECT_EQ(shown.title, c.text ? "Data Export Error" : "Image Export Error");
        if (reader) {
            EXPECT_EQ(reader->bytesRead(), 0u) << "the other user received the export";
        }
    }
    // A failed export must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(folder + "/missing"));
    EXPECT_TRUE(QFileInfo(folder + "/taken.txt").isDir());
    EXPECT_EQ(testing_support::ReadFile(own), "the user's own file");
}

TEST_F(ExportTest, DialogKeepsItsChoicesInRange)
{
    NewDocument(TestType::Amplitude);
    r41::SettingsStore settings = AppSettings();
    struct Case {
        const char* resolution;
        const char* type;
        const char* aspect;
        const char* tab;
        int resolutionIndex, typeIndex, xAspect, tabIndex;
    };
    // Out-of-range settings come back at the nearest end: resolution "9" gives 5 and "-2" gives 0,
    // type "7" gives 2, aspect "30" gives 50 and "1e9" gives 100, and tab "4" gives 1. Unreadable
    // values give resolution 5 and type 2.
    for (const Case& c : {Case{"9", "1", "75", "0", 5, 1, 75, 0}, Case{"-2", "7", "30", "4", 0, 2, 50, 1},
                          Case{"x", "", "1e9", "1", 5, 2, 100, 1}}) {
        SCOPED_TRACE(c.resolution);
        settings.set("ExportImage", "Resolution", c.resolution);
        settings.set("ExportImage", "Type", c.type);
        settings.set("ExportImage", "XAspect", c.aspect);
        settings.set("View", "ExportDataTab", c.tab);
        // UpdateDialog reads the settings; the unload before the next case makes it read them
        // again.
        dialog.UpdateDialog();
        EXPECT_EQ(forms::listIndex(dialog.combResolution.get()), c.resolutionIndex);
        EXPECT_EQ(forms::listIndex(dialog.combFormat.get()), c.typeIndex);
        EXPECT_EQ(dialog.sldXRatio->value(), c.xAspect);
        EXPECT_EQ(dialog.SSTab1->currentIndex(), c.tabIndex);
        // The resolution list is hidden exactly when the format is the metafile.
        EXPECT_EQ(dialog.combResolution->isHidden(), c.typeIndex == ImageExportFormat::Metafile);
        dialog.unload();
    }

    dialog.UpdateDialog();
    dialog.optPenSelect[4]->setChecked(true);
    dialog.optCommaDelimted->setChecked(true);
    forms::setCheckValue(dialog.chkUnix.get(), 1);
    forms::setListIndex(dialog.combFormat.get(), ImageExportFormat::Jpeg);
    forms::setListIndex(dialog.combResolution.get(), 2);
    dialog.sldYRatio->setValue(60);
    // Choosing comma is stored at once, as "False" for TabDelimited.
    EXPECT_EQ(settings.get("ExportTxt", "TabDelimited", ""), "False");   // text options at once
    EXPECT_EQ(settings.get("ExportTxt", "UnixFileType", ""), "1");
    dialog.unload();
    // The image choices reach the settings only on unload; Type keeps the list index.
    EXPECT_EQ(settings.get("ExportImage", "Type", ""), "0");
    EXPECT_EQ(settings.get("ExportImage", "Resolution", ""), "2");
    EXPECT_EQ(settings.get("ExportImage", "YAspect", ""), "60");

    dialog.UpdateDialog();
    // Index 10 is the all-pens option.
    EXPECT_TRUE(dialog.optPenSelect[10]->isChecked());   // the pen choice is not kept
    EXPECT_TRUE(dialog.optCommaDelimted->isChecked());
    EXPECT_EQ(forms::checkValue(dialog.chkUnix.get()), 1);
    EXPECT_EQ(forms::listIndex(dialog.combResolution.get()), 2);
    EXPECT_EQ(dialog.sldYRatio->value(), 60);
}

TEST_F(ExportTest, FileExportShowsTheDialogOverTheActiveDocument)
{
    frmDocument* doc = SmallImpedanceDocument();
    // Pen index 3 is shown by lblColour[3], which the check below compares.
    doc->SetPenColour(3, chart::rgb(10, 200, 30));
    int shown = 0;
    // Each show is counted, checked to be the export dialog with the document's pen colour, and
    // then cancelled.
    const auto check = [&](const forms::ModalRequest& request) {
        ++shown;
        EXPECT_EQ(request.form, &dialog);
        EXPECT_EQ(dialog.lblColour[3]->palette().color(QPalette::Window), QColor(10, 200, 30));
        dialog.cmdCancel->click();
    };
    // One handler for each of the three ways in: the File menu, toolbar button 4 and the graph's
    // own menu.
    script.operate(check).operate(check).operate(check);
    main->mnuFileExport_Click();
    main->tbToolBar->click(4);                                        // "Export Data"
    doc->sgGraph_CustomMenuChosen(GraphMenuItem::Export, 0);
    EXPECT_EQ(shown, 3);

    // A document version of 2 is refused with the message checked below.
    doc->giDocumentVersion = 2;
    // Answers that refusal message.
    script.button(1);
    main->mnuFileExport_Click();
    EXPECT_EQ(script.seen().back().text, "New data format. Please check for updates.");
    EXPECT_EQ(script.seen().back().title, "Export data not possible");
}

// Must show: a metafile export of an impedance document, read back by libwmf's
// wmf2svg.
TEST_F(ExportTest, MetafileExportReadByAnIndependentDecoder)
{
    TransducerDocument();
    // With 100% across and 75% down, the rasterised picture checked at the end has a height to
    // width ratio of 0.75.
    dialog.sldXRatio->setValue(100);
    dialog.sldYRatio->setValue(75);
    QString name = folder + "/transducer";
    ASSERT_TRUE(dialog.ExportFile(name, ImageExportFormat::Metafile, false));

    const QString svgPath = folder + "/tarnveil-export-impedance-wmf.svg";
    QProcess tool;
    // If the tool is not installed, start fails and waitForFinished returns false, so the first
    // assertion names the package.
    tool.start("wmf2svg", {"-o", svgPath, name});
    ASSERT_TRUE(tool.waitForFinished(60000)) << "wmf2svg (Debian libwmf-bin) is needed";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString svg = QString::fromUtf8(ReadAll(svgPath));
    EXPECT_TRUE(svg.contains("Transducer sweep"));
    EXPECT_TRUE(svg.contains("Modulus of Impedance - Ohms"));
    // The curves and grid must arrive as more than 40 drawing elements, not as a blank page.
    EXPECT_GT(svg.count("<polyline") + svg.count("<path") + svg.count("<line"), 40);
    // Copies the output into the screenshots folder for inspection.
    EXPECT_TRUE(testing_support::KeepFile(svgPath, "screenshots", "tarnveil-export-impedance-wmf.svg"));
    EXPECT_TRUE(testing_support::KeepFile(name, "screenshots", "tarnveil-export-impedance.wmf"));

    // libwmf's rasteriser gives the picture to look at (an SVG viewer fills
    // wmf2svg's polylines, which carry no fill attribute).
    const QString pngPath = folder + "/tarnveil-export-impedance-wmf.png";
    QProcess raster;
    raster.start("wmf2gd", {"-t", "png", "-o", pngPath, name});
    ASSERT_TRUE(raster.waitForFinished(60000)) << "wmf2gd (Debian libwmf-bin) is needed";
    const QImage picture(pngPath);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(testing_support::KeepFile(pngPath, "screenshots", "tarnveil-export-impedance-wmf.png"));
    EXPECT_NEAR(double(picture.height()) / picture.width(), 0.75, 0.01);
    int red = 0;
    // Counts only pixels of exactly pure red.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            red += picture.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_GT(red, 100);   // pen 3
}

}  // namespace
