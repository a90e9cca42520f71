// The loop image export: the names and sizes it writes, its stored choices,
// Save As with its questions, and a file the chart cannot write.
#include "ViewsFixture.h"

#include "views/frmExportImage.h"

#include "forms/Events.h"

#include <QFile>
#include <QImage>
#include <QProcess>

namespace {

// Tests the loop window's image export after a 200-point piezo sweep into an impedance document,
// with the loop refreshed and a fresh temporary folder for each test. Choose sets the format, the
// resolution and the two percentage sliders, and ExportFile then writes the file. Raster sizes are
// read back with QImage, and metafile sizes come from the placeable header through MetafileSize.
// The fixture's scripted modal answers stand in for the Save As and message boxes, and the
// GBExportImage settings section holds the choices between loads of the dialog.
class ExportImageTest : public ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        SweepPiezo(NewDocument(TestType::Impedance), 0, 200);
        Loop().RefreshGraph();
        folder = TempFolder("loop-images");
    }
    frmExportImage& Export() { return forms::the<frmExportImage>(); }
    void Choose(int format, int resolution, int x, int y)
    {
        forms::setListIndex(Export().combFormat.get(), format);
        forms::setListIndex(Export().combResolution.get(), resolution);
        Export().sldXRatio->setValue(x);
        Export().sldYRatio->setValue(y);
    }
    // Width and height of the bounding box of a placeable metafile.
    static std::pair<int, int> MetafileSize(const QString& path)
    {
        QFile wmf(path);
        // A file that cannot be opened gives 0 by 0, which fails the size check rather than the
        // test run.
        if (!wmf.open(QIODevice::ReadOnly))
            return {0, 0};
        // A placeable metafile header is 22 bytes. Its bounding box is four little-endian 16-bit
        // words at offsets 6, 8, 10 and 12 (left, top, right, bottom), so the width is right minus
        // left and the height is bottom minus top.
        const QByteArray head = wmf.read(22);
        const auto word = [&head](int at) { return int(quint8(head[at]) | (quint8(head[at + 1]) << 8)); };
        // A header shorter than 22 bytes also gives 0 by 0.
        return head.size() == 22 ? std::pair{word(10) - word(6), word(12) - word(8)} : std::pair{0, 0};
    }
    QString folder;
};

TEST_F(ExportImageTest, TheNameWrittenForEachFormat)
{
    struct Case {
        const char* name;
        std::int16_t format;
        const char* written;
    };
    // FileName replaces the extension of the last path part with the format's extension, or adds
    // one where there is none. A dot inside a folder name is left alone, and an unknown format
    // such as 7 gets the metafile extension.
    const Case cases[] = {
        {"C:\\exp\\loop.old.jpg", ImageExportFormat::Bitmap, "C:\\exp\\loop.bmp"},
        {"C:\\my.data\\loop", ImageExportFormat::Jpeg, "C:\\my.data\\loop.jpg"},
        {"/home/u/my.data/loop.v2.png", ImageExportFormat::Metafile, "/home/u/my.data/loop.wmf"},
        {"loop", 7, "loop.wmf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChartImageFile::FileName(c.name, c.format), c.written) << c.name;
}

TEST_F(ExportImageTest, TheNameProposedForTheLoop)
{
    struct Case {
        const char* title;
        const char* caption;
        const char* proposal;
    };
    // A caption that ends in a path with an extension proposes that file's base name. A title with
    // a dot proposes the part before its first dot, but a colon in the title rules it out. A plain
    // caption is proposed whole, and a caption with a '*' gives the literal fileName.
    const Case cases[] = {
        {"Title", "Admittance loop for Graph1", "Admittance loop for Graph1"},
        {"Title", "Admittance loop for C:\\data\\piezo.v2.gzd", "piezo"},
        {"Title", "Admittance loop for /home/u/piezo.gzd", "piezo"},
        {"Transducer.batch 4", "Admittance loop for Graph1", "Transducer"},
        {"Run 5: transducer", "Admittance loop for Graph1", "Admittance loop for Graph1"},   // a colon
        {"Title", "Admittance loop for a*b", "fileName"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChartImageFile::ProposedName(c.title, c.caption), c.proposal) << c.title << " " << c.caption;
}

// Each format at a resolution and the two percentages: the size the file is
// written at, read back from the file itself.
TEST_F(ExportImageTest, TheSizeWrittenForEachFormatAndChoice)
{
    struct Case {
        int format, resolution, x, y;
        QSize written;
    };
    // The raster side is the resolution entry times each percentage. Entry 3 is 1024, so 100 by 50
    // gives 1024 by 512. Entry 0 is 320, so 50 by 100 gives 160 by 320. Entry 5 at 75 percent
    // gives 1200, so entry 5 is 1600. A metafile is 20000 units at 100 percent.
    const Case cases[] = {
        {ImageExportFormat::Jpeg, 3, 100, 50, {1024, 512}},
        {ImageExportFormat::Bitmap, 0, 50, 100, {160, 320}},
        {ImageExportFormat::Bitmap, 5, 75, 75, {1200, 1200}},
        // The metafile's own units, whatever the resolution list shows.
        {ImageExportFormat::Metafile, 0, 50, 100, {10000, 20000}},
        {ImageExportFormat::Metafile, 5, 100, 100, {20000, 20000}},
    };
    int n = 0;
    for (const Case& c : cases) {
        Choose(c.format, c.resolution, c.x, c.y);
        // ExportFile rewrites name in place to the path it writes, with the format's extension in
        // place of ".ignored", which is why the checks open name itself.
        QString name = folder + "/loop" + QString::number(n++) + ".ignored";
        ASSERT_TRUE(Export().ExportFile(name, static_cast<std::int16_t>(c.format), false)) << n;
        if (c.format == ImageExportFormat::Metafile) {
            const auto [w, h] = MetafileSize(name);
            EXPECT_EQ(QSize(w, h), c.written) << n;
        } else {
            EXPECT_EQ(QImage(name).size(), c.written) << n;
        }
    }
    // An independent decoder reads the last metafile and finds the loop in it.
    QProcess tool;
    // loop4.wmf is the fifth case, the last metafile, at 100 by 100. An external converter turns
    // it into SVG, and the axis title found there shows that the metafile holds the chart's text.
    tool.start("wmf2svg", {"-o", folder + "/loop.svg", folder + "/loop4.wmf"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QFile svg(folder + "/loop.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("Conductance (G) - Siemens"));
}

TEST_F(ExportImageTest, NoResolutionOrAnUnknownFormatWritesNothing)
{
    // A resolution index of -1 leaves no entry chosen, and ExportFile then fails without creating
    // a file.
    Choose(ImageExportFormat::Jpeg, -1, 100, 100);
    QString name = folder + "/none";
    EXPECT_FALSE(Export().ExportFile(name, ImageExportFormat::Jpeg, false));
    EXPECT_EQ(Loop().sgGraph->SGnarg1(), 1600);
    EXPECT_FALSE(QFile::exists(folder + "/none.jpg"));
    Choose(ImageExportFormat::Jpeg, 2, 100, 100);
    name = folder + "/other";
    // Format 5 is unknown: the name still gets the .wmf extension, but ExportFile returns false
    // and writes nothing.
    EXPECT_FALSE(Export().ExportFile(name, 5, false));
    EXPECT_EQ(name, folder + "/other.wmf");
    EXPECT_FALSE(QFile::exists(name));
}

TEST_F(ExportImageTest, TheChoicesAreKeptInTheSettings)
{
    r41::SettingsStore settings = AppSettings();
    // The values are stored as strings. With Type unset, load falls back to the Bitmap format, and
    // YAspect comes up at 100.
    settings.set("GBExportImage", "Resolution", "9");
    settings.set("GBExportImage", "XAspect", "60");
    Export().load();
    EXPECT_EQ(Export().combResolution->currentText(), "1600 x 1600");
    EXPECT_EQ(forms::listIndex(Export().combFormat.get()), ImageExportFormat::Bitmap) << "the default format";
    EXPECT_EQ(Export().sldXRatio->value(), 60);
    EXPECT_EQ(Export().sldYRatio->value(), 100);

    // Choosing the metafile hides the resolution list and its label, since the metafile's size
    // does not follow the resolution.
    forms::setListIndex(Export().combFormat.get(), ImageExportFormat::Metafile);
    EXPECT_FALSE(Export().combResolution->isVisibleTo(Export().window()));
    EXPECT_FALSE(Export().lblResolution->isVisibleTo(Export().window()));
    forms::setListIndex(Export().combResolution.get(), 1);
    Export().sldYRatio->setValue(55);
    // Cancel keeps the choices in the dialog; they are saved when it unloads.
    Export().cmdCancel_Click();
    EXPECT_TRUE(Export().isLoaded());
    EXPECT_EQ(settings.get("GBExportImage", "Type"), "");
    Export().unload();
    // The dialog saves list indexes and slider values as strings: Type 1 is the metafile chosen
    // above.
    const std::pair<const char*, const char*> saved[] = {
        {"Type", "1"}, {"Resolution", "1"}, {"XAspect", "60"}, {"YAspect", "55"}};
    for (const auto& [key, value] : saved)
        EXPECT_EQ(settings.get("GBExportImage", key), value) << key;
}

TEST_F(ExportImageTest, SaveAsProposesANameAndAsksBeforeOverwriting)
{
    const QString path = folder + "/piezo.jpg";
    // Item 6 of the loop's menu shows the dialog; Save with a JPEG of a side.
    const auto saveAs = [this](int resolution) {
        return [this, resolution](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &Export());
            EXPECT_EQ(Export().owner(), &Loop());
            Choose(ImageExportFormat::Jpeg, resolution, 100, 100);
            Export().cmdSave_Click();
        };
    };
    const auto exportImage = [this] {
        Loop().sgGraph_CustomMenuChosen(frmGvsB::ExportImage, 0);
        EXPECT_FALSE(Export().isLoaded()) << "Save unloads the dialog whatever came of it";
    };

    // The first request shown is the dialog and the second the Save As box. The chosen name
    // piezo.old is written as piezo.jpg, and the box's text is the proposed caption.
    script.operate(saveAs(0)).files({folder + "/piezo.old"});
    exportImage();
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].kind, forms::ModalKind::SaveFile);
    EXPECT_EQ(script.seen()[1].title, "Save As");
    EXPECT_EQ(script.seen()[1].text, "Admittance loop for " + main->ActiveDocument()->caption());
    EXPECT_EQ(QImage(path).size(), QSize(320, 320));

    struct Case {
        int answer;   // to the overwrite question
        QSize after;
    };
    // Answer 7 (No) keeps the earlier 320 file, and 6 (Yes) overwrites it at 640; the third
    // request is the overwrite question naming the path.
    for (const Case& c : {Case{7, {320, 320}}, Case{6, {640, 640}}}) {
        forms::testing::ModalScript answers;
        answers.operate(saveAs(1)).files({path}).button(c.answer);
        exportImage();
        ASSERT_EQ(answers.seen().size(), 3u);
        EXPECT_TRUE(answers.seen()[2].text.contains(path)) << answers.seen()[2].text.toStdString();
        EXPECT_EQ(QImage(path).size(), c.after) << c.answer;
    }

    forms::testing::ModalScript cancelled;
    // Cancelling the Save As box leaves the 640 file from the last overwrite untouched.
    cancelled.operate(saveAs(2)).cancel();
    exportImage();
    EXPECT_EQ(QImage(path).size(), QSize(640, 640)) << "a cancelled Save As writes nothing";
}

TEST_F(ExportImageTest, AFileThatCannotBeWrittenIsReportedWithItsPath)
{
    Choose(ImageExportFormat::Bitmap, 0, 100, 100);
    QString name = folder + "/no such folder/loop";
    // One scripted button answers the error box. Its text names the full path with the added
    // extension, then the system's error text on a new line.
    script.button(1);
    EXPECT_FALSE(Export().ExportFile(name, ImageExportFormat::Bitmap, false));
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text,
              "The image could not be written to " + folder + "/no such folder/loop.bmp\nNo such file or directory");
    EXPECT_EQ(script.seen()[0].title, "Image Export Error");
}

}  // namespace
